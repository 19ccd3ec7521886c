// Decoder and encoder drivers: states, line counting, header sanity checks,
// pixel conversion on every format pair, large-image refusal, failed writes,
// the write-retry question, and closing twice.
#include "formats/ChoosePixelFormat.h"
#include "formats/CodecHelpers.h"
#include "formats/FormatBase.h"
#include "formats/FormatMessages.h"
#include "tessary/ConvertPixelRow.h"
#include "tessary/IxaThread.h"

#include "MessageRecorder.h"
#include "TestCodecs.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fmttest::CodecLog;
using fmttest::MakeTestFile;
using fmttest::MemoryStream;
using fmttest::TestDecoder;
using fmttest::TestEncoder;

// The signature that both the test files and the test decoder are given. A test that needs a
// failed match shifts the stream position rather than using a second signature.
const std::string kSig = "TST1";

// Deterministic bytes where neighbouring pixels differ.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1)
{
    // The sequence depends only on n and seed, so a failing comparison can be reproduced exactly.
    // Tests that loop over formats pass the format code as the seed, which gives each format
    // different bytes.
    std::vector<uint8_t> bytes(n);
    uint32_t s = seed * 2654435761u + 12345;
    for (uint8_t& b : bytes) {
        s = s * 1103515245u + 12345;
        // Takes bits 16 to 23 because the low bits of a generator that wraps at a power of two
        // repeat after very short periods; the lowest bit would simply alternate.
        b = static_cast<uint8_t>(s >> 16);
    }
    return bytes;
}

// Holds what a driver test shares: the reported messages, the stream under the decoder and the log
// of codec calls. The decoder gets a raw pointer while m_file keeps the stream, so a second
// DecoderFor call replaces the stream of the first decoder. Finish reading from one decoder before
// asking for the next.
class DriverTest : public ::testing::Test
{
protected:
    // A decoder put on a stream of the test layout.
    std::unique_ptr<TestDecoder> DecoderFor(const std::string& bytes)
    {
        m_file = MemoryStream(bytes);
        auto decoder = std::make_unique<TestDecoder>(std::vector<std::string>{kSig}, &m_log);
        decoder->AttachFile(m_file.get());
        return decoder;
    }

    fmttest::MessageRecorder m_messages;
    IxaFilePtr m_file;
    CodecLog m_log;
};

TEST_F(DriverTest, DecoderOpensReadsEveryLineAndCloses)
{
    // Five pixels by three rows at three bytes per pixel, so each row is 15 bytes. Rows are
    // compared with that stride below.
    const std::vector<uint8_t> pixels = Pattern(5 * 3 * 3);
    auto decoder = DecoderFor(MakeTestFile(kSig, 5, 3, 20, pixels, 240, 120));
    EXPECT_EQ(decoder->GetState(), FormatBase::kCreated);
    ASSERT_TRUE(decoder->Open());
    EXPECT_EQ(decoder->GetState(), FormatBase::kOpen);
    EXPECT_EQ(m_log.headerModes[FormatDecoder::kPrepareLines], 1);
    const hv::ImageInfo* info = decoder->GetInfo();
    EXPECT_EQ(info->GetWidth(), 5u);
    EXPECT_EQ(info->GetHeight(), 3u);
    EXPECT_EQ(info->GetXDpi(), 240.0);
    EXPECT_EQ(info->GetYDpi(), 120.0);
    for (uint32_t y = 0; y < 3; ++y) {
        ImageLine line(5, 20);
        ASSERT_TRUE(decoder->ReadLine(line)) << y;
        EXPECT_EQ(std::memcmp(line.GetData(), pixels.data() + y * 15, 15), 0) << y;
        EXPECT_EQ(decoder->GetLinesDone(), y + 1);
    }
    // All three rows are consumed by now, so this fourth read must be refused without raising the
    // count to 4.
    ImageLine extra(5, 20);
    EXPECT_FALSE(decoder->ReadLine(extra));
    EXPECT_EQ(decoder->GetLinesDone(), 3u) << "reading past the end changes nothing";
    decoder->Close();
    EXPECT_EQ(decoder->GetState(), FormatBase::kClosed);
    EXPECT_EQ(decoder->GetInfo(), nullptr);
    // The state is already kClosed here, so the second call must return before it reaches OnClose
    // again.
    decoder->Close();
    EXPECT_EQ(m_log.onClose, 1) << "closing twice is harmless";
    EXPECT_TRUE(m_messages.errors.empty());
}

TEST_F(DriverTest, FailedHeaderLeavesTheDecoderFailedAndClosed)
{
    const std::string full = MakeTestFile(kSig, 5, 3, 20, Pattern(45));
    // Ten bytes end inside the header, so Open itself has to fail. It must also do the closing,
    // because the OnClose count is checked before anything else touches the decoder.
    auto decoder = DecoderFor(full.substr(0, 10));
    EXPECT_FALSE(decoder->Open());
    EXPECT_EQ(decoder->GetState(), FormatBase::kFailed);
    EXPECT_EQ(m_log.onClose, 1);
    EXPECT_EQ(decoder->GetInfo(), nullptr);
    EXPECT_EQ(m_messages.errors, (std::vector<std::string>{"File truncated"}));
    ImageLine line(5, 20);
    EXPECT_FALSE(decoder->ReadLine(line));
    // DeleteDecoder destroys the object and nulls the pointer it is given, so the unique_ptr has
    // to let go first or the decoder would be deleted twice.
    FormatDecoder* raw = decoder.release();
    DeleteDecoder(raw);
    EXPECT_EQ(raw, nullptr);
    // Still 1, because deletion finds a decoder that was already closed by the failed Open.
    EXPECT_EQ(m_log.onClose, 1);
}

// One header that Open must refuse. The limit is the decode byte limit in force during Open, and
// error is the complete text of the single message expected.
struct HeaderCase
{
    const char* name;
    uint32_t width;
    uint32_t height;
    int format;
    uint64_t limit;
    const char* error;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderSanityTest : public DriverTest, public ::testing::WithParamInterface<HeaderCase>
{
};

// The files carry no pixel data at all, so the exact message shows that the header was judged and
// not the missing rows.
TEST_P(HeaderSanityTest, RefusedBeforeAnyAllocation)
{
    const HeaderCase& c = GetParam();
    const uint64_t previous = SetDecodeByteLimit(c.limit);
    auto decoder = DecoderFor(MakeTestFile(kSig, c.width, c.height, c.format, {}));
    EXPECT_FALSE(decoder->Open());
    // The limit is shared by all decoders, so it is put back before the assertions. A failing
    // ASSERT returns from the test at once and would otherwise leave the small limit to later
    // tests.
    SetDecodeByteLimit(previous);
    EXPECT_EQ(decoder->GetState(), FormatBase::kFailed);
    ASSERT_EQ(m_messages.errors.size(), 1u);
    EXPECT_EQ(m_messages.errors[0], c.error);
}

// The Gigapixels sides multiply to 2^64 - 2^33 + 1, which just fits 64 bits, so a further factor
// of two or more bytes per pixel would wrap round and could look small. JustOverTheLimit needs
// 1000 * 1001 * 1 = 1001000 bytes against 1000000.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderSanityTest,
    ::testing::Values(HeaderCase{"ZeroWidth", 0, 3, 20, 1u << 30, "Invalid image size 0 x 3"},
                      HeaderCase{"ZeroHeight", 7, 0, 20, 1u << 30, "Invalid image size 7 x 0"},
                      HeaderCase{"UnassignedFormat", 4, 4, 6, 1u << 30, "Unsupported pixel format"},
                      HeaderCase{"Gigapixels", 0xFFFFFFFFu, 0xFFFFFFFFu, 27, uint64_t(1) << 34,
                                 "Image of 4294967295 x 4294967295 pixels is larger than the decode limit of "
                                 "17179869184 bytes"},
                      HeaderCase{"JustOverTheLimit", 1000, 1001, 10, 1000000,
                                 "Image of 1000 x 1001 pixels is larger than the decode limit of 1000000 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, ExactlyAtTheLimitIsAccepted)
{
    // One byte per pixel makes the image exactly 1000000 bytes, equal to the limit. The check must
    // therefore refuse sizes above the limit, not sizes that reach it.
    const uint64_t previous = SetDecodeByteLimit(1000 * 1000);
    auto decoder = DecoderFor(MakeTestFile(kSig, 1000, 1000, 10, Pattern(1000 * 1000)));
    EXPECT_TRUE(decoder->Open());
    SetDecodeByteLimit(previous);
}

TEST_F(DriverTest, AFailedLineStillCounts)
{
    auto decoder = DecoderFor(MakeTestFile(kSig, 4, 3, 10, Pattern(12)));
    // Rows count from zero, so the second read fails. The count still moves to 2, which keeps the
    // next read on row 2 instead of trying the damaged row again.
    decoder->failRow = 1;
    ASSERT_TRUE(decoder->Open());
    ImageLine line(4, 10);
    EXPECT_TRUE(decoder->ReadLine(line));
    EXPECT_FALSE(decoder->ReadLine(line));
    EXPECT_EQ(decoder->GetLinesDone(), 2u);
    // Format 20 differs from the native format 10, so this read has to decode into the driver's
    // own line before converting. A failure there must be counted and reported just as in the
    // direct read.
    ImageLine converted(4, 20);
    decoder->failRow = 2;
    EXPECT_FALSE(decoder->ReadLine(converted)) << "also through the native line";
    EXPECT_EQ(decoder->GetLinesDone(), 3u);
    EXPECT_EQ(m_messages.errors, (std::vector<std::string>{"Damaged row", "Damaged row"}));
}

TEST_F(DriverTest, ProbeIsSilentAndRestoresThePosition)
{
    std::string bytes = "xx" + MakeTestFile(kSig, 2, 2, 10, Pattern(4));
    auto decoder = DecoderFor(bytes);
    // Two filler bytes put the signature at offset 2. A probe from there matches, while one from
    // offset 1 sees an x first and fails. Both must leave the position where they found it, so
    // that several decoders can probe the same stream in turn.
    m_file->Seek(2, IxaFile::kFromStart);
    EXPECT_TRUE(decoder->Probe());
    EXPECT_EQ(m_file->Tell(), 2);
    m_file->Seek(1, IxaFile::kFromStart);
    EXPECT_FALSE(decoder->Probe());
    EXPECT_EQ(m_file->Tell(), 1);
    EXPECT_TRUE(m_messages.errors.empty()) << "probing never reports";
    // The setter returns the previous state, so true means that Probe switched reporting back on
    // after silencing it.
    EXPECT_TRUE(decoder->SetReportMessages(true)) << "reporting is back on";
}

TEST_F(DriverTest, AlphaIsMarkedStraightUnlessTheDecoderKnowsBetter)
{
    // Format 22 has four bytes per pixel, including alpha, and the driver must fill in the alpha
    // kind. Format 20 has no alpha, so its kind stays unknown.
    auto decoder = DecoderFor(MakeTestFile(kSig, 2, 2, 22, Pattern(16)));
    ASSERT_TRUE(decoder->Open());
    EXPECT_EQ(decoder->GetInfo()->GetAlphaKind(), hv::kAlphaUnassociated);
    auto opaque = DecoderFor(MakeTestFile(kSig, 2, 2, 20, Pattern(12)));
    ASSERT_TRUE(opaque->Open());
    EXPECT_EQ(opaque->GetInfo()->GetAlphaKind(), hv::kAlphaUnknown);
}

// Native formats a decoder may produce, and the formats callers ask for.
const int kNatives[] = {2, 4, 5, 7, 9, 10, 11, 12, 13, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
// Each target is also in kNatives, so the plain copy is tried for all of them. Together the lists
// give 20 * 13 = 260 pairs.
const int kTargets[] = {10, 11, 12, 13, 19, 20, 21, 22, 23, 24, 25, 27, 28};

// The bytes a caller must get: the library's conversion of the native row
// (through the palette for paletted rows), with the two driver shortcuts.
bool ExpectedRow(const uint8_t* native, PixelFormat nativeFormat, const std::vector<uint32_t>& palette,
                 PixelFormat target, uint32_t width, std::vector<uint8_t>& out)
{
    // The filler matches the one in the caller's buffer. Bytes that a conversion leaves alone,
    // including a whole row when the pair is unsupported, then compare equal, and a stray write
    // shows up as a difference.
    out.assign(ImageLine::RowBytes(width, target), 0x5A);
    // The copy length comes from the requested width, not the native one, so a narrower line takes
    // just the start of the row.
    if (target == nativeFormat) {
        std::memcpy(out.data(), native, out.size());
        return true;
    }
    // Both formats have three bytes per pixel in opposite order, so the outer two change places:
    // 1, 2, 3 becomes 3, 2, 1.
    if (target == 19 && nativeFormat == 20) {
        for (uint32_t x = 0; x < width; ++x) {
            out[x * 3] = native[x * 3 + 2];
            out[x * 3 + 1] = native[x * 3 + 1];
            out[x * 3 + 2] = native[x * 3];
        }
        return true;
    }
    if (nativeFormat.IsPaletted())
        return ConvertPalettedRow(native, out.data(), nativeFormat, target, false, false, width, palette.data(),
                                  static_cast<int>(palette.size()));
    return ConvertPalettedRow(native, out.data(), nativeFormat, target, false, true, width, nullptr, 0);
}

TEST_F(DriverTest, ReadLineConvertsEveryFormatPair)
{
    // An odd width leaves the last byte of a 4-bit row half used, which catches loops that handle
    // whole bytes only.
    constexpr uint32_t kWidth = 13;
    constexpr uint32_t kHeight = 2;
    for (int nativeCode : kNatives) {
        const PixelFormat native(nativeCode);
        const uint64_t rowBytes = ImageLine::RowBytes(kWidth, native);
        const std::vector<uint8_t> pixels = Pattern(rowBytes * kHeight, nativeCode);
        std::vector<uint32_t> palette;
        // Entry i is opaque and has its own low byte, because 5 * i + 0x30 does not repeat within
        // 256 entries; a wrong index therefore gives a wrong colour. Entry 1 is 0xFF112335. For
        // the highest indices the sum carries past 24 bits, but the OR keeps the top byte at 0xFF.
        if (native.IsPaletted())
            for (uint32_t i = 0; i < (1u << native.GetBitsPerPixel()); ++i)
                palette.push_back(0xFF000000u | (i * 0x010305u + 0x102030u));
        const std::string file = MakeTestFile(kSig, kWidth, kHeight, native, pixels, 300, 300, palette);
        for (int targetCode : kTargets) {
            const PixelFormat target(targetCode);
            // A decoder hands out each row once, so every target needs a new one opened on the
            // same bytes. It goes out of scope before the next call replaces its stream.
            auto decoder = DecoderFor(file);
            ASSERT_TRUE(decoder->Open()) << nativeCode;
            for (uint32_t y = 0; y < kHeight; ++y) {
                std::vector<uint8_t> expected;
                // A pair the library cannot convert is part of the test too: expectOk is then
                // false, and ReadLine has to fail for the same pair.
                const bool expectOk = ExpectedRow(pixels.data() + y * rowBytes, native, palette, target, kWidth, expected);
                std::vector<uint8_t> got(expected.size(), 0x5A);
                // The line is laid over got, so ReadLine writes straight into the buffer that is
                // compared.
                ImageLine line(kWidth, target, got.data());
                EXPECT_EQ(decoder->ReadLine(line), expectOk) << nativeCode << " -> " << targetCode;
                EXPECT_EQ(got, expected) << nativeCode << " -> " << targetCode << " row " << y;
            }
        }
    }
}

// These results are written out by hand. The test over all pairs takes its expected bytes mostly
// from the same conversion library as the driver, so it would not notice a mistake that both
// share.
TEST_F(DriverTest, KnownConversionValues)
{
    // Grey 8 to RGB replicates; RGB (B,G,R bytes) to R,G,B swaps; 8 to 16 bits is x 257.
    auto grey = DecoderFor(MakeTestFile(kSig, 2, 1, 10, {0x10, 0xF0}));
    ASSERT_TRUE(grey->Open());
    ImageLine rgb(2, 20);
    ASSERT_TRUE(grey->ReadLine(rgb));
    EXPECT_EQ(std::vector<uint8_t>(rgb.GetData(), rgb.GetData() + 6),
              (std::vector<uint8_t>{0x10, 0x10, 0x10, 0xF0, 0xF0, 0xF0}));

    // Two rows of one pixel each: the first is read with its channels swapped, the second as
    // 16-bit words, which also shows that the target format may change from row to row.
    auto bgr = DecoderFor(MakeTestFile(kSig, 1, 2, 20, {1, 2, 3, 0xFF, 0x80, 0}));
    ASSERT_TRUE(bgr->Open());
    ImageLine swapped(1, 19);
    ASSERT_TRUE(bgr->ReadLine(swapped));
    EXPECT_EQ(std::vector<uint8_t>(swapped.GetData(), swapped.GetData() + 3), (std::vector<uint8_t>{3, 2, 1}));
    ImageLine deep(1, 25);
    ASSERT_TRUE(bgr->ReadLine(deep));
    uint16_t words[3];
    std::memcpy(words, deep.GetData(), 6);
    // The words keep the channel order of the source bytes. Multiplying by 257 repeats the byte in
    // both halves, so 0x80 becomes 0x8080 and 0xFF reaches the full 0xFFFF.
    EXPECT_EQ(words[0], 0xFFFF);
    EXPECT_EQ(words[1], 0x8080);
    EXPECT_EQ(words[2], 0);

    // A 4-bit paletted row (first pixel in the low bits) through its palette.
    auto paletted = DecoderFor(MakeTestFile(kSig, 2, 1, 4, {0x21}, 72, 72, {0xFF000000, 0xFF112233, 0x80AABBCC}));
    // In 0x21 the low four bits give index 1 for the first pixel and the high four bits index 2
    // for the second. The alpha of 0x80 in entry 2 must survive, and the palette may hold fewer
    // than the 16 possible entries.
    ASSERT_TRUE(paletted->Open());
    ImageLine argb(2, 22);
    ASSERT_TRUE(paletted->ReadLine(argb));
    uint32_t px[2];
    std::memcpy(px, argb.GetData(), 8);
    EXPECT_EQ(px[0], 0xFF112233u);
    EXPECT_EQ(px[1], 0x80AABBCCu);
}

TEST_F(DriverTest, ANarrowerCallerLineGetsTheFirstPixelsOnly)
{
    const std::vector<uint8_t> pixels = Pattern(5 * 3);
    // The three targets take three routes through the driver: 20 is copied, 19 is swapped and 22
    // goes through the library. Each has to stop at the caller's width of 2 although the image is
    // 5 wide.
    for (int target : {20, 19, 22}) {
        auto decoder = DecoderFor(MakeTestFile(kSig, 5, 1, 20, pixels));
        ASSERT_TRUE(decoder->Open());
        // There is room for two pixels only, so a route that used the image width would write past
        // the end.
        std::vector<uint8_t> buffer(ImageLine::RowBytes(2, target));
        ImageLine narrow(2, target, buffer.data());
        ASSERT_TRUE(decoder->ReadLine(narrow)) << target;
        std::vector<uint8_t> expected;
        ExpectedRow(pixels.data(), 20, {}, target, 2, expected);
        EXPECT_EQ(buffer, expected) << target;
    }
}

// A stream that records its closing and can make writes come up short.
struct StreamLog
{
    // Kept apart from the stream because the stream deletes itself when closed, while the tests
    // look at these values afterwards. The log must outlive the file.
    int closed = 0;
    std::string written;
};

// Must be created with new, since Close deletes the object. The driver takes it over in Open, and
// a second Close would touch freed memory, so the closed count has to end at exactly 1.
class ShortWriteFile : public IxaFile
{
public:
    // The first shortWrites writes accept at most accept bytes each.
    ShortWriteFile(StreamLog* log, int shortWrites, uint32_t accept)
        : IxaFile(kCreated), m_log(log), m_shortWrites(shortWrites), m_accept(accept)
    {
    }
    // Returning itself puts no buffer in between, so a short write reaches the driver at the call
    // that caused it and not at some later flush.
    IxaFile* Buffered(uint32_t) override { return this; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* buffer, uint32_t n) override
    {
        // A short write still stores what it accepts and returns that smaller count. With accept
        // at 5, a request for 40 bytes stores 5 and returns 5, leaving 35 for the caller to send
        // again.
        if (m_shortWrites > 0) {
            --m_shortWrites;
            n = std::min(n, m_accept);
        }
        m_log->written.append(static_cast<const char*>(buffer), n);
        return n;
    }
    int64_t Tell() override { return static_cast<int64_t>(m_log->written.size()); }
    // The stream only grows, so a seek moves nothing and reports the end of the data.
    int64_t Seek(int64_t, int) override { return Tell(); }
    bool Close() override
    {
        // Counted before the delete, because m_log cannot be reached through this object
        // afterwards.
        m_log->closed++;
        delete this;
        return true;
    }
    void* Map(int) override { return nullptr; }
    void Unmap() override {}
    // The driver puts this name in front of its messages, as in "out.test: Line refused".
    String GetName() const override { return String("out.test"); }

private:
    StreamLog* m_log;
    int m_shortWrites;
    uint32_t m_accept;
};

hv::ImageInfo SourceInfo(uint32_t width, uint32_t height, PixelFormat format)
{
    hv::ImageInfo info;
    info.Init(width, height, format, 300, 300);
    return info;
}

TEST_F(DriverTest, EncoderStatesAndClosingTwice)
{
    StreamLog stream;
    TestEncoder encoder({20}, &m_log);
    // An encoder reports failure until Open succeeds, unlike a decoder, which starts as kCreated.
    EXPECT_EQ(encoder.GetState(), FormatBase::kFailed);
    ASSERT_TRUE(encoder.Open(new ShortWriteFile(&stream, 0, 0), SourceInfo(3, 2, 20), 2.0, 0.5));
    EXPECT_EQ(encoder.GetState(), FormatBase::kOpen);
    EXPECT_EQ(encoder.GetScaleX(), 2.0);
    EXPECT_EQ(encoder.GetScaleY(), 0.5);
    ImageLine line(3, 20);
    std::memset(line.GetData(), 7, 9);
    // The question is about the line to be written next. With a height of 2 the answer is no
    // before the first line and yes after it.
    EXPECT_FALSE(encoder.IsLastLine());
    EXPECT_TRUE(encoder.WriteLine(line));
    EXPECT_TRUE(encoder.IsLastLine());
    EXPECT_TRUE(encoder.WriteLine(line));
    EXPECT_FALSE(encoder.WriteLine(line)) << "one line more than the height";
    EXPECT_EQ(m_log.encodedLines, 2) << "without calling the encoder";
    encoder.Close(true);
    EXPECT_EQ(encoder.GetState(), FormatBase::kClosed);
    encoder.Close(true);
    EXPECT_EQ(m_log.finish, 1);
    EXPECT_EQ(m_log.onClose, 1);
    EXPECT_EQ(stream.closed, 1);
    // A header of 16 bytes and two rows of 3 * 3 = 9 bytes. The refused third line adds nothing.
    EXPECT_EQ(stream.written.size(), 16u + 18u);
}

TEST_F(DriverTest, AFailedWriteFailsAndClosesTheEncoder)
{
    StreamLog stream;
    TestEncoder encoder({20}, &m_log);
    // Lines count from zero, so the first write succeeds and the second is refused by the codec.
    encoder.failLine = 1;
    ASSERT_TRUE(encoder.Open(new ShortWriteFile(&stream, 0, 0), SourceInfo(3, 4, 20), 1, 1));
    ImageLine line(3, 20);
    EXPECT_TRUE(encoder.WriteLine(line));
    EXPECT_FALSE(encoder.WriteLine(line));
    EXPECT_EQ(encoder.GetState(), FormatBase::kFailed);
    EXPECT_EQ(stream.closed, 1) << "the file is closed at once";
    EXPECT_EQ(m_log.onClose, 0) << "a failed encoder skips OnClose";
    // The codec's finishing step runs once even after a failure, and neither the later write nor
    // the later Close may run it again.
    EXPECT_EQ(m_log.finish, 1);
    EXPECT_FALSE(encoder.WriteLine(line));
    encoder.Close(true);
    EXPECT_EQ(m_log.finish, 1);
    EXPECT_EQ(stream.closed, 1);
    EXPECT_EQ(m_messages.errors, (std::vector<std::string>{"out.test: Line refused"}));
}

TEST_F(DriverTest, AFailedOpenLeavesTheEncoderFailedAndClosed)
{
    StreamLog stream;
    TestEncoder encoder({20}, &m_log);
    // The failure comes from the codec after the driver has already taken the file, so Open has to
    // close that file itself before returning false.
    encoder.failBegin = true;
    EXPECT_FALSE(encoder.Open(new ShortWriteFile(&stream, 0, 0), SourceInfo(3, 2, 20), 1, 1));
    EXPECT_EQ(encoder.GetState(), FormatBase::kFailed);
    EXPECT_EQ(stream.closed, 1) << "the file is closed at once";
    ImageLine line(3, 20);
    EXPECT_FALSE(encoder.WriteLine(line));
    // The driver turns the line away by its state, before the codec sees it.
    EXPECT_EQ(m_log.encodedLines, 0);
    encoder.Close(true);
    EXPECT_EQ(encoder.GetState(), FormatBase::kFailed) << "closing does not turn the failure into success";
    EXPECT_EQ(m_log.onClose, 0) << "a failed encoder skips OnClose";
    EXPECT_EQ(m_log.finish, 1);
    EXPECT_EQ(stream.closed, 1);
}

TEST_F(DriverTest, TheFileIsClosedOnceWhoeverClosesItFirst)
{
    // An encoder may close its file in OnClose; the driver's close, a second
    // close and deleting the encoder must then leave it alone.
    struct Case
    {
        // failLine is the line to refuse, or -1 for none, and onClose is the number of OnClose
        // calls expected.
        const char* name;
        bool closeInOnClose;
        bool failBegin;
        int failLine;
        int onClose;
    } cases[] = {
        {"closed by OnClose", true, false, -1, 1},
        {"closed by the driver", false, false, -1, 1},
        {"failed Begin, closed by OnClose", true, true, -1, 0},
        {"failed Begin", false, true, -1, 0},
        {"failed line", true, false, 0, 0},
    };
    // The three failing cases expect no OnClose call, so there the driver has to close the file
    // even when closeFileInOnClose is set. Whichever side does it, the file pointer must be
    // cleared so that later closes find nothing.
    for (const Case& c : cases) {
        StreamLog stream;
        CodecLog log;
        auto* encoder = new TestEncoder({20}, &log);
        encoder->closeFileInOnClose = c.closeInOnClose;
        encoder->failBegin = c.failBegin;
        encoder->failLine = c.failLine;
        EXPECT_EQ(encoder->Open(new ShortWriteFile(&stream, 0, 0), SourceInfo(3, 2, 20), 1, 1), !c.failBegin)
            << c.name;
        // With a failed Open there is no line to write, and the test goes straight to the repeated
        // closing.
        if (!c.failBegin) {
            ImageLine line(3, 20);
            EXPECT_EQ(encoder->WriteLine(line), c.failLine < 0) << c.name;
        }
        encoder->Close(true);
        encoder->Close(true);
        EXPECT_EQ(encoder->GetFile(), nullptr) << c.name;
        // DeleteEncoder nulls the pointer passed to it, which must be of the base type, hence the
        // separate variable.
        FormatEncoder* held = encoder;
        DeleteEncoder(held);
        EXPECT_EQ(held, nullptr);
        EXPECT_EQ(stream.closed, 1) << c.name;
        EXPECT_EQ(log.onClose, c.onClose) << c.name;
        EXPECT_EQ(log.finish, 1) << c.name;
    }
}

// The flag large tells the test encoder to declare that it takes large images; accepted is the
// result expected from Open.
struct SizeCase
{
    uint32_t width;
    uint32_t height;
    bool large;
    bool accepted;
};

TEST_F(DriverTest, LargeImagesOnlyForEncodersThatTakeThem)
{
    // Each side is checked by itself against 65500, not the area: 65500 x 65500 passes while 65501
    // x 10 does not. No lines are written, so the large sizes need no pixel memory here.
    const SizeCase cases[] = {
        {65501, 10, false, false}, {10, 65501, false, false}, {65500, 65500, false, true},
        {70000, 10, true, true},   {10, 70000, true, true},
    };
    for (const SizeCase& c : cases) {
        // The message recorder is shared by all rounds, unlike the two logs, so an earlier refusal
        // has to be cleared out.
        m_messages.errors.clear();
        StreamLog stream;
        CodecLog log;
        TestEncoder encoder({20}, &log, c.large);
        EXPECT_EQ(encoder.Open(new ShortWriteFile(&stream, 0, 0), SourceInfo(c.width, c.height, 20), 1, 1), c.accepted)
            << c.width << " x " << c.height;
        if (!c.accepted) {
            EXPECT_EQ(m_messages.errors, (std::vector<std::string>{"out.test: Image is too large for image format"}));
            EXPECT_EQ(stream.closed, 1);
            EXPECT_EQ(encoder.GetFile(), nullptr);
        }
        // A refused Open has already closed the file, so this call must leave the count at 1.
        encoder.Close(true);
        EXPECT_EQ(stream.closed, 1);
        EXPECT_EQ(log.onClose, c.accepted ? 1 : 0);
    }
}

// The formats of the system's encoders (JPEG, PNG, TGA/BMP, in-memory, printer).
const std::vector<std::vector<PixelFormat>> kEncoderLists = {
    {10, 19, PixelFormat::FromLcmsType(0x60021), 23}, {10, 11, 12, 13, 19, 20, 22, 25, 27},
    {10, 20, 21, 22},                                  {19, 20, 21, 22},
    {22},
};
// Format 4 is missing because it is paletted and the encoder test supplies no palette. Five lists
// and 16 sources give 80 combinations.
const int kSources[] = {5, 7, 10, 11, 12, 13, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

TEST_F(DriverTest, WriteLineConvertsEverySourceToTheChosenFormat)
{
    constexpr uint32_t kWidth = 11;
    for (const std::vector<PixelFormat>& list : kEncoderLists) {
        for (int sourceCode : kSources) {
            const PixelFormat source(sourceCode);
            StreamLog stream;
            CodecLog log;
            TestEncoder encoder(list, &log);
            ASSERT_TRUE(encoder.Open(new ShortWriteFile(&stream, 0, 0), SourceInfo(kWidth, 1, source), 1, 1));
            // After Open the encoder's info describes the output, not the source, so its format is
            // the one the driver picked from the list.
            const PixelFormat chosen = encoder.GetInfo()->GetPixelFormat();
            EXPECT_TRUE(chosen == ChoosePixelFormat(list.data(), static_cast<int>(list.size()), source));
            std::vector<uint8_t> pixels = Pattern(ImageLine::RowBytes(kWidth, source), sourceCode);
            std::vector<uint8_t> expected(ImageLine::RowBytes(kWidth, chosen), 0);
            // An equal format counts as convertible without calling the library. Otherwise the
            // library's own result decides whether WriteLine has to succeed, so unsupported pairs
            // are tested as failures.
            const bool convertible =
                chosen == source ||
                ConvertPalettedRow(pixels.data(), expected.data(), source, chosen, false, false, kWidth, nullptr, 0);
            if (chosen == source)
                expected = pixels;
            ImageLine line(kWidth, source, pixels.data());
            EXPECT_EQ(encoder.WriteLine(line), convertible) << sourceCode << " -> " << chosen.GetCode();
            if (convertible) {
                ASSERT_EQ(log.encoded.size(), 1u);
                EXPECT_EQ(log.encoded[0], expected) << sourceCode << " -> " << chosen.GetCode();
            }
            encoder.Close(true);
        }
    }
}

TEST_F(DriverTest, ShortWritesAreRetriedWhileTheAnswerIsYes)
{
    // The callback lambda captures nothing, so the counter and the answer are static to be within
    // its reach.
    static int questions;
    static bool answer;
    questions = 0;
    m_messages.SetRetry([](const char* text) {
        EXPECT_STREQ(text, "out.test: File write error (disk full?)");
        ++questions;
        return answer;
    });
    struct Case
    {
        bool answer;
        bool ok;
        int questions;
    };
    for (const Case c : {Case{true, true, 3}, Case{false, false, 1}}) {
        questions = 0;
        answer = c.answer;
        StreamLog stream;
        TestEncoder encoder({20}, &m_log);
        // Three short writes take 15 of the 40 bytes and raise three questions; the fourth write
        // takes the remaining 25. When the answer is no, the first short write ends it after one
        // question.
        encoder.headerBytes = 40;
        // Three writes of 5 bytes, then the rest goes through.
        EXPECT_EQ(encoder.Open(new ShortWriteFile(&stream, 3, 5), SourceInfo(2, 1, 20), 1, 1), c.ok);
        EXPECT_EQ(questions, c.questions);
        // Sending the whole buffer again after each short write would leave 15 + 40 = 55 bytes in
        // the stream.
        if (c.ok) {
            EXPECT_EQ(stream.written, std::string(40, '\xAB')) << "each retry writes only the remainder";
        }
        encoder.Close(true);
    }
    m_messages.SetRetry(nullptr);
    StreamLog stream;
    TestEncoder encoder({20}, &m_log);
    EXPECT_FALSE(encoder.Open(new ShortWriteFile(&stream, 1, 5), SourceInfo(2, 1, 20), 1, 1))
        << "no callback: fails at once";
    encoder.Close(true);
}

// A worker that opens an encoder whose first write comes up short.
class SaveThread : public IxaThread
{
public:
    explicit SaveThread(StreamLog* stream) : IxaThread("save"), m_stream(stream) {}
    // The stop is requested here, while result and m_stream still exist, because Run uses both.
    ~SaveThread() override { RequestStop(true); }
    // Written by the worker and polled by the main thread, hence atomic. It stays at -1 until Open
    // has returned.
    std::atomic<int> result{-1};

protected:
    void Run() override
    {
        TestEncoder encoder({20}, nullptr);
        result = encoder.Open(new ShortWriteFile(m_stream, 1, 3), SourceInfo(2, 1, 20), 1, 1) ? 1 : 0;
        encoder.Close(true);
    }

private:
    StreamLog* m_stream;
};

TEST_F(DriverTest, ASaveOnAWorkerAsksOnTheMainThread)
{
    static std::atomic<bool> askedOnMain;
    askedOnMain = false;
    m_messages.SetRetry([](const char*) {
        askedOnMain = IxaThread::IsMainThread();
        return true;
    });
    StreamLog stream;
    SaveThread worker(&stream);
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    // The worker waits inside Open until its question is answered, so the main thread has to keep
    // delivering. Waiting for the thread first would leave both sides stuck. The number of rounds
    // is bounded so that a lost question fails the test instead of hanging it.
    for (int i = 0; i < 5000 && worker.result.load() < 0; ++i) {
        DeliverFormatMessages();
        IxaThread::Sleep(1);
    }
    // The result is set before the worker closes its encoder, so the thread must have ended before
    // the stream log is read.
    ASSERT_TRUE(worker.WaitForEnd(5000));
    EXPECT_EQ(worker.result.load(), 1);
    EXPECT_TRUE(askedOnMain.load());
    // The 16 header bytes arrive as 3 from the short write and 13 from the retry.
    EXPECT_EQ(stream.written.size(), 16u);
}

TEST_F(DriverTest, IccProfileWrittenOnlyForAFittingOutputFormat)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // Without a buffer the first call just reports the size needed; the second one fills the
    // memory.
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(srgb, bytes.data(), &size);
    cmsCloseProfile(srgb);
    // The source is RGB in both rounds and carries the same RGB profile. What decides is the
    // output format: 20 is RGB and fits, 10 is grey and does not.
    for (const auto& [list, fits] : {std::pair<std::vector<PixelFormat>, bool>{{20}, true}, {{10}, false}}) {
        hv::ImageInfo info = SourceInfo(2, 1, 20);
        ASSERT_TRUE(info.SetIccProfile(bytes.data(), size, "sRGB"));
        ASSERT_NE(info.GetIccProfile(), nullptr);
        StreamLog stream;
        TestEncoder encoder(list, nullptr);
        ASSERT_TRUE(encoder.Open(new ShortWriteFile(&stream, 0, 0), info, 1, 1));
        EXPECT_EQ(encoder.CanWriteIccProfile(), fits);
        encoder.Close(true);
    }
}

TEST_F(DriverTest, ScratchBufferIsKeptAndNeverTooSmall)
{
    TestEncoder encoder({20}, nullptr);
    // A size of 0 asks for the present buffer without allocating one, so it gives null before the
    // first real request and the kept pointer afterwards.
    EXPECT_EQ(encoder.GetBuffer(0), nullptr);
    void* buffer = encoder.GetBuffer(64);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(encoder.GetBuffer(0), buffer);
    EXPECT_EQ(encoder.GetBuffer(64), buffer);
    EXPECT_EQ(encoder.GetBuffer(65), nullptr) << "a larger request is refused, not overrun";
}

TEST(CodecHelpers, ReversePackedPixels)
{
    // The order of the pixels in a byte is reversed, but not the bits inside a pixel. With 2 bits,
    // 00 10 01 11 becomes 11 01 10 00. Inversion flips every bit as well: 0x1F turns to 0xF1 and
    // then 0x0E. At 8 bits there is one pixel per byte and only inversion changes it.
    struct Case
    {
        int bits;
        bool invert;
        uint8_t in;
        uint8_t out;
    } cases[] = {
        {1, false, 0b00000001, 0b10000000}, {1, false, 0b11010000, 0b00001011}, {1, true, 0b00000001, 0b01111111},
        {2, false, 0b00000011, 0b11000000}, {2, false, 0b00100111, 0b11011000}, {4, false, 0x1F, 0xF1},
        {4, true, 0x1F, 0x0E},              {8, false, 0x1F, 0x1F},             {8, true, 0x1F, 0xE0},
    };
    for (const Case& c : cases) {
        uint8_t bytes[3] = {c.in, c.in, c.in};
        ReversePackedPixels(bytes, 3, c.bits, c.invert);
        for (uint8_t b : bytes)
            EXPECT_EQ(b, c.out) << c.bits << " bits, invert " << c.invert << ", in " << int(c.in);
    }
}

TEST(CodecHelpers, ResolutionUnitCodes)
{
    EXPECT_EQ(ToTiffResolutionUnit(kUnitDotsPerCm), 3);
    EXPECT_EQ(ToTiffResolutionUnit(kUnitDotsPerInch), 2);
    // A unit of kUnitKeep names no measure of its own and is written as inches, the same fallback
    // that reading code 0 gets below.
    EXPECT_EQ(ToTiffResolutionUnit(kUnitKeep), 2);
    EXPECT_EQ(ToInchCmUnit(kUnitDotsPerCm), 2);
    EXPECT_EQ(ToInchCmUnit(kUnitDotsPerInch), 1);
    EXPECT_EQ(FromInchCmUnit(2), kUnitDotsPerCm);
    EXPECT_EQ(FromInchCmUnit(1), kUnitDotsPerInch);
    EXPECT_EQ(FromInchCmUnit(0), kUnitDotsPerInch);
}

} // namespace
