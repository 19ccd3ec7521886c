// Small codecs for the format-layer tests: a configurable signature, and a
// tiny file layout of their own (signature, header, optional palette, raw rows)
// so that drivers, registry and whole-image decoding can run end to end.
#pragma once

#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"
#include "tessary/MemFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace fmttest {

// Header after the signature: width, height, format code (int32 each), x and y dpi (double).
constexpr int64_t kHeaderBytes = 4 + 4 + 4 + 8 + 8;

struct TestFormat
{
    std::string description;
    std::string extensions;
    std::vector<std::string> signatures; // any of them accepts the file
    bool canDecode = true;
    bool canEncode = false;
    bool pseudo = false;
    int failRow = -1; // row whose read fails in the decoders it makes
};

// What a test decoder or encoder did, for the tests to inspect.
struct CodecLog
{
    int onClose = 0;
    int finish = 0;
    int encodedLines = 0;
    int headerModes[4] = {0, 0, 0, 0};
    std::vector<std::vector<uint8_t>> encoded; // bytes handed to EncodeLine
};

inline std::string MakeTestFile(const std::string& signature, uint32_t width, uint32_t height, PixelFormat format,
                                const std::vector<uint8_t>& pixels, double xDpi = 300, double yDpi = 300,
                                const std::vector<uint32_t>& palette = {})
{
    std::string bytes = signature;
    const int32_t code = format.GetCode();
    bytes.append(reinterpret_cast<const char*>(&width), 4);
    bytes.append(reinterpret_cast<const char*>(&height), 4);
    bytes.append(reinterpret_cast<const char*>(&code), 4);
    bytes.append(reinterpret_cast<const char*>(&xDpi), 8);
    bytes.append(reinterpret_cast<const char*>(&yDpi), 8);
    if (format.IsPaletted()) {
        std::vector<uint32_t> full(size_t(1) << format.GetBitsPerPixel(), 0);
        std::copy(palette.begin(), palette.begin() + std::min(palette.size(), full.size()), full.begin());
        bytes.append(reinterpret_cast<const char*>(full.data()), full.size() * 4);
    }
    bytes.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return bytes;
}

class TestDecoder : public FormatDecoder
{
public:
    TestDecoder(const std::vector<std::string>& signatures, CodecLog* log) : m_signatures(signatures), m_log(log) {}
    ~TestDecoder() override = default;

    // The row whose raw read fails (-1: none).
    int failRow = -1;

    bool ReadHeader(int mode) override
    {
        if (m_log && mode >= 0 && mode < 4)
            m_log->headerModes[mode]++;
        const int64_t start = m_file->Tell();
        std::string matched;
        for (const std::string& sig : m_signatures) {
            std::string got(sig.size(), '\0');
            m_file->Seek(start, IxaFile::kFromStart);
            if (m_file->Read(got.data(), static_cast<uint32_t>(got.size())) == got.size() && got == sig) {
                matched = sig;
                break;
            }
        }
        if (matched.empty())
            return Report(kFormatLevelError, "Unknown header");
        if (mode == kCheckSignature)
            return true;
        uint32_t width = 0, height = 0;
        int32_t code = 0;
        double x = 0, y = 0;
        if (m_file->Read(&width, 4) != 4 || m_file->Read(&height, 4) != 4 || m_file->Read(&code, 4) != 4 ||
            m_file->Read(&x, 8) != 8 || m_file->Read(&y, 8) != 8)
            return Report(kFormatLevelError, "File truncated");
        if (!SetImageSize(width, height, PixelFormat(code)))
            return false;
        SetResolution(kUnitDotsPerInch, kUnitDotsPerInch, x, y);
        if (ImagePalette* palette = m_info->GetPalette()) {
            const uint32_t bytes = palette->GetEntryCount() * 4;
            if (m_file->Read(palette->GetData(), bytes) != bytes)
                return Report(kFormatLevelError, "File truncated");
        }
        m_dataStart = m_file->Tell();
        return true;
    }

    bool StartDecoding() override { return true; }

    bool ReadLineRaw(uint32_t index, ImageLine& line) override
    {
        const uint64_t rowBytes = ImageLine::RowBytes(m_info->GetWidth(), m_info->GetPixelFormat());
        if (static_cast<int>(index) == failRow)
        {
            // A damaged row may leave part of a decode behind.
            std::memset(line.GetData(), 0x5A, rowBytes);
            return Report(kFormatLevelError, "Damaged row");
        }
        m_file->Seek(m_dataStart + static_cast<int64_t>(index * rowBytes), IxaFile::kFromStart);
        if (m_file->Read(line.GetData(), static_cast<uint32_t>(rowBytes)) != rowBytes)
            return Report(kFormatLevelError, "File truncated");
        return true;
    }

    void OnClose(bool) override
    {
        if (m_log)
            m_log->onClose++;
    }

private:
    std::vector<std::string> m_signatures;
    CodecLog* m_log;
    int64_t m_dataStart = 0;
};

class TestEncoder : public FormatEncoder
{
public:
    TestEncoder(std::vector<PixelFormat> formats, CodecLog* log, bool largeImages = true, bool bottomUp = false)
        : m_formats(std::move(formats)), m_log(log), m_large(largeImages), m_bottomUp(bottomUp)
    {
    }

    // EncodeLine fails from this line on (-1: never).
    int failLine = -1;
    // Begin writes a header of this many bytes through WriteAll.
    uint32_t headerBytes = 16;
    // Begin fails after writing its header.
    bool failBegin = false;
    // OnClose closes the file itself, as an encoder does that rewrites the
    // finished file afterwards.
    bool closeFileInOnClose = false;

    bool IsBottomUp() const override { return m_bottomUp; }
    int GetPixelFormatCount() const override { return static_cast<int>(m_formats.size()); }
    const PixelFormat* GetPixelFormats() const override { return m_formats.data(); }
    bool SupportsLargeImages() const override { return m_large; }
    bool Begin() override
    {
        const std::vector<uint8_t> header(headerBytes, 0xAB);
        return WriteAll(header.data(), header.size()) && !failBegin;
    }
    void Finish() override
    {
        if (m_log)
            m_log->finish++;
    }
    bool EncodeLine(ImageLine& line) override
    {
        if (failLine >= 0 && static_cast<int>(GetLinesDone()) >= failLine)
            return Report(kFormatLevelError, "Line refused");
        const uint64_t bytes = ImageLine::RowBytes(GetInfo()->GetWidth(), line.GetPixelFormat());
        if (m_log) {
            m_log->encodedLines++;
            m_log->encoded.emplace_back(line.GetData(), line.GetData() + bytes);
        }
        return WriteAll(line.GetData(), bytes);
    }
    void OnClose(bool) override
    {
        if (m_log)
            m_log->onClose++;
        if (closeFileInOnClose)
            CloseFile();
    }

private:
    std::vector<PixelFormat> m_formats;
    CodecLog* m_log;
    bool m_large;
    bool m_bottomUp;
};

class TestCodec : public FormatCodec
{
public:
    explicit TestCodec(TestFormat format) : m_format(std::move(format)) {}
    bool IsPseudo() const override { return m_format.pseudo; }
    String GetDescription() const override { return String(m_format.description.c_str()); }
    FormatDecoder* NewDecoder() const override
    {
        if (!m_format.canDecode)
            return nullptr;
        auto* decoder = new TestDecoder(m_format.signatures, nullptr);
        decoder->failRow = m_format.failRow;
        return decoder;
    }
    FormatEncoder* NewEncoder() const override
    {
        return m_format.canEncode ? new TestEncoder({20}, nullptr) : nullptr;
    }
    String GetExtensions() const override { return String(m_format.extensions.c_str()); }

private:
    TestFormat m_format;
};

// A stream over a copy of bytes, owned by the test.
inline IxaFilePtr MemoryStream(const std::string& bytes)
{
    MemFile* file = MemFile::New();
    file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Seek(0, IxaFile::kFromStart);
    return IxaFilePtr(file);
}

} // namespace fmttest
