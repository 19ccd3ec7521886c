// The codec's use of libpng: a reader over an IxaFile and a writer through a
// callback. libpng's errors jump back to a setjmp inside PngLib.cpp; every
// operation answers false after one, with the library's text in LastError
// (and, for the writer, sent to the message sink as an error).
#pragma once

#include "shared/LibraryCallbacks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IxaFile;

// libpng transformations, as a set of flags.
enum PngTransform : unsigned
{
    kPngPackSwap = 1,     // packed pixels low bits first
    kPngBgr = 2,          // blue, green, red order
    kPngStripAlpha = 4,   // drop the alpha channel
    kPngPaletteToRgb = 8, // expand palette indices to RGB
    kPngTrnsToAlpha = 16, // transparency chunk becomes an alpha channel
    kPngSwap = 32,        // 16-bit samples little-endian
};

// Whether the 8 bytes are the PNG signature.
bool IsPngSignature(const uint8_t* bytes);

class PngReader
{
public:
    // Reads from the file's present position, just after the 8-byte signature.
    PngReader(IxaFile& file, LibraryMessageFn message, void* context);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Creates the library objects and reads the chunks up to the image data.
    bool ReadInfo();
    uint32_t Width() const;
    uint32_t Height() const;
    int BitDepth() const;
    int ColorType() const;
    bool IsInterlaced() const;
    // Whether a transparency chunk with at least one entry is present.
    bool HasTransparency() const;
    // The pHYs chunk: pixels per unit and the unit (1 = metre); false without one.
    bool GetPhysicalSize(uint32_t& x, uint32_t& y, int& unit) const;
    // The iCCP chunk's profile and name; false without one.
    bool GetIccProfile(std::vector<uint8_t>& profile, std::string& name) const;

    // Sets the transformations and updates the row layout.
    bool SetTransforms(unsigned transforms);
    // Bytes of one transformed row.
    uint64_t RowBytes() const;
    // Reads the whole (interlaced) image into height rows of RowBytes().
    bool ReadImage(uint8_t* pixels);
    // Reads the next row (non-interlaced images).
    bool ReadRow(uint8_t* row);
    const char* LastError() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

class PngWriter
{
public:
    PngWriter(LibraryWriteFn write, LibraryMessageFn message, void* context);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    struct Settings
    {
        uint32_t width = 0;
        uint32_t height = 0;
        int bitDepth = 8;
        int colorType = 2;
        unsigned transforms = 0;
        uint32_t xPixelsPerMetre = 0;
        uint32_t yPixelsPerMetre = 0;
        int compressionLevel = 1;
        const uint8_t* icc = nullptr; // written as iCCP (and no sRGB, gAMA or cHRM) when given
        uint32_t iccSize = 0;
        std::string iccName;
    };

    // Writes the chunks up to the image data.
    bool Begin(const Settings& settings);
    bool WriteRow(const uint8_t* row);
    // Writes the end of the file.
    bool Finish();
    const char* LastError() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};
