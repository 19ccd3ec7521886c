// What every codec of this folder shares: closing twice is harmless, a
// failed write fails the save with a message, a header-only read followed
// by an open reads the same file, and every failed decode of a damaged file
// says why (a short, bounded mutation pass over each decoder).
#include "formats/BmpCodec.h"
#include "formats/JpgCodec.h"
#include "formats/PngCodec.h"
#include "formats/TgaCodec.h"
#include "formats/TifCodec.h"

#include "formats/SaveFormatSettings.h"

#include "CodecTestUtil.h"
#include "MessageRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

using fmttest::MessageRecorder;
using fmttest::RawImage;

// One row per codec; each TEST_P below runs once for each row. The name becomes the test's suffix,
// so it must be unique and made of letters, digits or underscores.
struct CodecCase
{
    const char* name;
    FormatCodecFactory factory;
    int format; // a format its encoder writes as given
};

const CodecCase kCodecs[] = {
    {"JPEG", JpgCodec::New, 19}, {"PNG", PngCodec::New, 22}, {"TIFF", TifCodec::New, 27},
    {"BMP", BmpCodec::New, 20},  {"TGA", TgaCodec::New, 22},
};

// The fixture makes a fresh codec for each test from the row's factory. The encoders and decoders
// are locals of the test bodies, so they are gone before the fixture releases the codec that made
// them.
class CodecContracts : public ::testing::TestWithParam<CodecCase>
{
protected:
    std::unique_ptr<FormatCodec> m_codec{GetParam().factory()};

    // Encodes a smooth image in memory and returns the file's bytes. Different seeds give
    // different pixels at the same size.
    std::string Sample(uint32_t width = 24, uint32_t height = 16, uint32_t seed = 1) const
    {
        const RawImage image = fmttest::SmoothImage(width, height, GetParam().format);
        RawImage varied = image;
        // The step of 7 moves the change across the channels: at 4 bytes a pixel, offsets 0, 7, 14
        // and 21 fall on channels 0, 3, 2 and 1. The sum wraps at 256.
        for (size_t i = 0; i < varied.bytes.size(); i += 7)
            varied.bytes[i] = uint8_t(varied.bytes[i] + seed);
        std::unique_ptr<FormatEncoder> encoder(m_codec->NewEncoder());
        std::string file;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns a string.
        EXPECT_TRUE(fmttest::EncodeImage(*encoder, fmttest::InfoFor(varied), varied, file));
        return file;
    }
};

TEST_P(CodecContracts, ClosingTwiceIsHarmless)
{
    const std::string file = Sample();
    IxaFilePtr stream(MemFile::NewReadOnly(file.data(), file.size()));
    std::unique_ptr<FormatDecoder> decoder(m_codec->NewDecoder());
    // The decoder gets a bare pointer while the stream pointer keeps its hold. The stream is
    // declared first, so it outlives the decoder.
    decoder->AttachFile(stream.get());
    ASSERT_TRUE(decoder->Open());
    ImageLine line(*decoder->GetInfo());
    EXPECT_TRUE(decoder->ReadLine(line));
    decoder->Close();
    decoder->Close();
    EXPECT_EQ(decoder->GetState(), FormatBase::kClosed);
    // After closing, a read must report failure instead of touching the released state.
    EXPECT_FALSE(decoder->ReadLine(line));

    const RawImage image = fmttest::PatternImage(4, 2, GetParam().format);
    std::unique_ptr<FormatEncoder> encoder(m_codec->NewEncoder());
    ASSERT_TRUE(encoder->Open(MemFile::New(), fmttest::InfoFor(image), 1, 1));
    ASSERT_TRUE(fmttest::WriteRows(*encoder, image));
    encoder->Close(true);
    encoder->Close(true);
    EXPECT_EQ(encoder->GetState(), FormatBase::kClosed);
}

TEST_P(CodecContracts, HeaderThenOpenReadTheSameFile)
{
    const std::string file = Sample();
    IxaFilePtr stream(MemFile::NewReadOnly(file.data(), file.size()));
    std::unique_ptr<FormatDecoder> decoder(m_codec->NewDecoder());
    decoder->AttachFile(stream.get());
    ASSERT_TRUE(decoder->ReadHeader(FormatDecoder::kReadMetadata));
    EXPECT_EQ(decoder->GetInfo()->GetWidth(), 24u);
    // Nothing is reattached or rewound between the two calls, so Open must find the start of the
    // file again after the header read has moved through it.
    ASSERT_TRUE(decoder->Open());
    ImageLine line(*decoder->GetInfo());
    for (uint32_t y = 0; y < 16; ++y)
        EXPECT_TRUE(decoder->ReadLine(line)) << y;
    decoder->Close();
}

TEST_P(CodecContracts, AFailedWriteFailsTheSaveWithAMessage)
{
    MessageRecorder messages;
    amtest::TempDir dir;
    const std::string path = dir.WriteFile("readonly", "").string();
    const RawImage image = fmttest::PatternImage(300, 200, GetParam().format);
    std::unique_ptr<FormatEncoder> encoder(m_codec->NewEncoder());
    IxaFile* file = wxIxaFile::Open(path.c_str(), IxaFile::kRead); // every write fails
    ASSERT_TRUE(file);
    // The result is fixed before Close runs, so the failure has to surface in Open or in a row
    // write. A failed Open skips the rows. Messages are checked after Close and may come from any
    // of the three.
    const bool saved =
        encoder->Open(file, fmttest::InfoFor(image), 1, 1) && fmttest::WriteRows(*encoder, image);
    encoder->Close(true);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(messages.errors.empty());
}

// Mutations of valid files: flipped bits, bytes set to edge values, cuts,
// repeated and removed runs; deterministic for a seed.
std::string Mutate(std::string file, uint32_t& state)
{
    // A linear congruential generator modulo 2^32. The low 8 bits are dropped because they repeat
    // quickly: the lowest one simply alternates, which would make next() % 2 predictable.
    auto next = [&state]()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const int edits = 1 + int(next() % 4);
    // A cut or an erase can empty the file; the loop must stop then, since the position is taken
    // modulo the size.
    for (int e = 0; e < edits && !file.empty(); ++e)
    {
        // Most edits land in the first bytes, where the headers are.
        const size_t at = next() % 2 ? next() % std::min<size_t>(file.size(), 64) : next() % file.size();
        switch (next() % 6)
        {
        case 0:
            file[at] = char(file[at] ^ (1 << (next() % 8)));
            break;
        case 1:
        {
            static const uint8_t edges[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
            file[at] = char(edges[next() % sizeof edges]);
            break;
        }
        case 2:
            file.resize(at);
            break;
        case 3:
            // Both substr and erase clamp at the end of the file. A length of 0 changes nothing,
            // so a mutated file can still be valid.
            file.insert(at, file.substr(at, next() % 32));
            break;
        case 4:
            file.erase(at, next() % 16);
            break;
        default:
            file[at] = char(next());
            break;
        }
    }
    return file;
}

// The random state carries over from one mutation to the next, so the same seed file is damaged
// differently each time it comes round.
TEST_P(CodecContracts, DamagedFilesNeverFailSilently)
{
    const std::vector<std::string> seeds = {Sample(24, 16, 1), Sample(7, 3, 2), Sample(64, 40, 3)};
    // Damaged headers may claim big images: keep what one may allocate small.
    const uint64_t limit = SetDecodeByteLimit(uint64_t(64) << 20);
    // The pass stops at 4000 files or after three seconds, so the number tried depends on the
    // machine; the check at the end therefore asks only for more than 50.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    uint32_t state = 12345;
    int decoded = 0, failed = 0;
    for (int i = 0; i < 4000 && std::chrono::steady_clock::now() < deadline; ++i)
    {
        const std::string file = Mutate(seeds[i % seeds.size()], state);
        // A new recorder for each file, so a message from an earlier failure cannot count for this
        // one.
        MessageRecorder messages;
        const fmttest::DecodeResult r = fmttest::DecodeBytes(m_codec->NewDecoder(), file);
        // A file that opens but loses rows counts as failed too and needs a message.
        if (r.opened && r.allRows)
        {
            ++decoded;
            continue;
        }
        ++failed;
        EXPECT_FALSE(messages.errors.empty())
            << GetParam().name << " mutation " << i << " failed without a message";
    }
    // The limit outlives the test, so the previous value is put back. The loop uses only EXPECT,
    // which lets a failing check still reach this line.
    SetDecodeByteLimit(limit);
    EXPECT_GT(decoded + failed, 50) << "the pass ran";
    EXPECT_GT(failed, 0) << "the mutations reached the decoder's checks";
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecContracts, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<CodecCase>& i)
                         { return std::string(i.param.name); });

} // namespace
