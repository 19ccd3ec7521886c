// The codec's use of libjpeg: a decompressor reading from an IxaFile and a
// compressor writing through a callback, each with the library's error
// manager bound to a jump buffer that never leaves JpgLib.cpp. Every
// operation answers false after a library error; the library's text is then
// available from LastError and has gone to the message sink.
#pragma once

#include "shared/LibraryCallbacks.h"

#include <cstdint>
#include <memory>
#include <vector>

class IxaFile;

// Progressive files with more scans than this are refused: a stream of many
// tiny scans would otherwise make the decoder run for minutes.
constexpr int kJpegMaxScans = 1000;
// No Huffman-coded scan takes less than a bit per block, so a header may claim
// at most 8 blocks per byte of the data after it; any data may claim up to
// 2^21 blocks (89 Mpixel in 4:2:0, 45 Mpixel in 4:4:4), so that cut files open.
constexpr uint64_t kJpegBlocksPerDataByte = 8;
constexpr uint64_t kJpegBlocksWithoutData = uint64_t(1) << 21;

// Colour spaces of the files the codec handles (libjpeg's J_COLOR_SPACE values).
enum class JpegColor
{
    kGrey,
    kRgb,
    kCmyk,
};

class JpegReader
{
public:
    // Reads from the file's present position. maxMemory bounds what the
    // library allocates for one image (0: no bound beyond what it needs).
    JpegReader(IxaFile& file, LibraryMessageFn message, void* context, uint64_t maxMemory);
    ~JpegReader();
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    // Reads the markers up to the first scan (APP2 markers are kept for the
    // ICC profile) and computes the output size without decoding. Fails with
    // "File truncated" when no data follows the first scan's header, and
    // when the data is far too short for the blocks the header claims; the
    // library's memory is then bounded by what the image needs.
    bool ReadHeader();
    // Starts decompression (for progressive files this reads every scan).
    bool Start();
    // Decodes the next row into row (output width x components bytes).
    bool ReadRow(uint8_t* row);
    // Seeks the file back over the bytes read ahead, so that it stands just
    // after the data consumed. The destructor leaves the file alone.
    void GiveBackUnread();

    uint32_t Width() const;
    uint32_t Height() const;
    // Output components: 1 grey, 3 RGB, 4 CMYK (YCCK comes out as CMYK).
    int Components() const;
    bool IsProgressive() const;
    // JFIF density unit (0 aspect ratio, 1 dpi, 2 dpcm) and densities.
    int DensityUnit() const;
    int XDensity() const;
    int YDensity() const;
    // The ICC profile of the saved APP2 markers; empty when the chunks are
    // missing, repeated or inconsistent.
    std::vector<uint8_t> IccProfile() const;
    const char* LastError() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

class JpegWriter
{
public:
    JpegWriter(LibraryWriteFn write, LibraryMessageFn message, void* context);
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    struct Settings
    {
        uint32_t width = 0;
        uint32_t height = 0;
        JpegColor color = JpegColor::kRgb;
        int densityUnit = 1; // 1 dpi, 2 dpcm
        uint16_t xDensity = 96;
        uint16_t yDensity = 96;
        int quality = 100;
        const uint8_t* icc = nullptr; // written in APP2 chunks when given
        uint32_t iccSize = 0;
    };

    // Writes the markers up to the first scan: the library's defaults, the
    // density, the quality (baseline tables) and the ICC profile.
    bool Begin(const Settings& settings);
    // Compresses one row of width x components bytes.
    bool WriteRow(const uint8_t* row);
    // Writes the end of the image.
    bool Finish();
    const char* LastError() const;

    struct State;

private:
    static bool BeginCompression(State& state, const Settings& settings);

    std::unique_ptr<State> m_state;
};
