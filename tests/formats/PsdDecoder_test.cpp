// Photoshop documents through ImageMagick: layered PSD and PSB files written
// by MagickCore read back pixel for pixel (RGB, CMYK, Lab, alpha, 8 and 16
// bits), resolution and profile, refused layouts, the one-document cache,
// file names ImageMagick would otherwise interpret, damaged files, and a
// bounded mutation pass.
#include "formats/ExivMetadata.h"
#include "formats/LibraryCodecs.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/wxIxaFile.h"

#include "LibDecoderSupport.h"
#include "PsdFixtures.h"
#include "support/IccProfiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace
{

using fmttest::DecodeBytes;
using fmttest::DecodedImage;
using fmttest::PsdSpec;

// New hands over a bare pointer, so it is wrapped at once and the codec goes away with the test.
// The decode count is read through a static call rather than from this object, which is why the
// tests below compare it with a starting value instead of with zero.
std::unique_ptr<FormatCodec> Codec()
{
    return std::unique_ptr<FormatCodec>(PsdCodec::New());
}

// The decoded samples against the composite: 16-bit rows exactly, 8-bit
// rows as the high byte; colours under alpha within the rounding of the
// white blend they were stored with.
void ExpectComposite(const DecodedImage& image, const PsdSpec& spec, const std::vector<uint16_t>& samples)
{
    // Undoing the white blend magnifies its rounding. PsdSamples keeps alpha at about one half or
    // more, so an error of half a step in the stored colour grows to about one step, and the
    // reader's own rounding comes on top. Without alpha nothing is blended and the match must be
    // exact.
    const int tolerance = fmttest::PsdHasAlpha(spec) ? 2 : 0;
    // A failed ASSERT leaves only this helper, not the test that called it, so callers go on to
    // their next statement.
    ASSERT_EQ(image.width, spec.width);
    ASSERT_EQ(image.height, spec.height);
    const bool wide = image.format.GetBitsPerSample() == 16;
    // This guards the indexing below and also fixes the layout: no row padding, and as many
    // channels as the map has. A 13 by 7 RGB image has 273 samples, so it must hold 273 bytes at 8
    // bits or 546 at 16.
    ASSERT_EQ(image.pixels.size(), samples.size() * (wide ? 2 : 1));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        uint16_t v;
        if (wide)
            std::memcpy(&v, image.pixels.data() + i * 2, 2);
        else
            v = image.pixels[i];
        // PsdSamples widens an 8-bit value by 257, so the high byte gives it back without loss:
        // 200 becomes 51400 (0xC8C8), and shifting right by 8 yields 200 again.
        ASSERT_NEAR(v, wide ? samples[i] : samples[i] >> 8, tolerance) << "sample " << i;
    }
}

// Decodes through a file on disk, so the decoder sees a real name, unlike DecodeBytes. A file that
// does not open is recorded as a failure and gives a default DecodedImage; ASSERT cannot be used
// in a function that returns a value.
DecodedImage DecodePath(const FormatCodec& codec, const std::filesystem::path& path)
{
    IxaFilePtr file(wxIxaFile::Open(path.c_str(), IxaFile::kRead));
    EXPECT_TRUE(file) << path;
    return file ? fmttest::DecodeFile(codec, file.get()) : DecodedImage();
}

TEST(PsdDecoderTest, CodecDescribesItself)
{
    auto codec = Codec();
    EXPECT_STREQ(codec->GetDescription().c_str(), "PSD - Adobe Photoshop Document");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "psd;psb");
    EXPECT_EQ(codec->NewEncoder(), nullptr);
}

TEST(PsdDecoderTest, LayeredDocumentsDecodeTheirCompositePixelForPixel)
{
    struct Case
    {
        const char* name;
        std::string map;
        size_t depth;
        const char* magick;
        // Little CMS packs a pixel layout into one word: bytes per sample in the low three bits,
        // colour channels from bit 3, extra channels from bit 7, colour space from bit 16. So
        // 0x40099 is RGB (4) with one extra channel, three colours and one byte each, and 0x60022
        // is CMYK (6) with four colours of two bytes.
        uint32_t lcmsWord;
    };
    const Case cases[] = {
        {"RGB 8", "RGB", 8, "PSD", 0x40019},          {"RGBA 8", "RGBA", 8, "PSD", 0x40099},
        {"RGB 16", "RGB", 16, "PSD", 0x4001A},        {"RGBA 16", "RGBA", 16, "PSD", 0x4009A},
        {"CMYK 8", "CMYK", 8, "PSD", 0x60021},        {"CMYK 16", "CMYK", 16, "PSD", 0x60022},
        {"RGBA 8 as PSB", "RGBA", 8, "PSB", 0x40099},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The layer count keeps its default of two. Both layers hold inverted samples, so a
        // decoder that returned a layer instead of the composite would fail the comparison at the
        // end of the loop.
        PsdSpec spec;
        spec.width = 13;
        spec.height = 7;
        spec.map = c.map;
        spec.depth = c.depth;
        spec.magick = c.magick;
        const std::vector<uint16_t> samples = fmttest::PsdSamples(spec);
        const std::string bytes = fmttest::WritePsd(spec, samples);
        // WritePsd returns an empty string when ImageMagick cannot write the document; stopping
        // here keeps a fixture failure from looking like a decoder failure.
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(fmttest::ProbeBytes(*codec, bytes));
        const DecodedImage image = DecodeBytes(*codec, bytes);
        ASSERT_TRUE(image.opened && image.allRows);
        EXPECT_EQ(image.format.GetLcmsType(), c.lcmsWord);
        ExpectComposite(image, spec, samples);
    }
}

TEST(PsdDecoderTest, WithoutARealCompositeTheLayersAreMerged)
{
    // Only the composite is read when the file has a real one; otherwise
    // ImageMagick merges the layers (here one opaque layer over the whole
    // image, unlike the stored composite).
    PsdSpec spec;
    spec.width = 6;
    spec.height = 4;
    spec.layers = 1;
    spec.noRealComposite = true;
    const std::vector<uint16_t> samples = fmttest::PsdSamples(spec);
    auto codec = Codec();
    const DecodedImage image = DecodeBytes(*codec, fmttest::WritePsd(spec, samples));
    ASSERT_TRUE(image.opened && image.allRows);
    // Merged layers come with an alpha channel, opaque where the layer covers.
    const int step = image.format.GetSamplesPerPixel();
    ASSERT_GE(step, 3);
    for (size_t p = 0; p < samples.size() / 3; ++p)
    {
        // WritePsd fills its first layer with 65535 minus the composite's sample, which inverts
        // the high byte: 0x1414 is stored as 0xEBEB and must read as 0xEB. The cast is needed
        // because ~ works on an int and would give a negative number.
        for (size_t s = 0; s < 3; ++s)
            ASSERT_EQ(image.pixels[p * step + s], static_cast<uint8_t>(~(samples[p * 3 + s] >> 8)))
                << "pixel " << p;
        if (step == 4)
        {
            ASSERT_EQ(image.pixels[p * step + 3], 0xFF) << "pixel " << p;
        }
    }
}

TEST(PsdDecoderTest, ResolutionAndProfileAreRead)
{
    const std::vector<uint8_t> icc = amtest::AdobeCompatibleIccProfile();
    struct Case
    {
        double x, y;
        ResolutionType units;
        double xDpi, yDpi;
    };
    // The first case has different values across and down, so swapped axes would show. In the
    // second, 118.11 per centimetre times 2.54 is 299.9994 per inch, which the tolerance of 0.05
    // accepts as 300. In the third, a document with zero resolution must report 96.
    const Case cases[] = {{300, 240, PixelsPerInchResolution, 300, 240},
                          {118.11, 118.11, PixelsPerCentimeterResolution, 300, 300},
                          {0, 0, PixelsPerInchResolution, 96, 96}};
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xDpi);
        PsdSpec spec;
        spec.width = 5;
        spec.height = 4;
        spec.xResolution = c.x;
        spec.yResolution = c.y;
        spec.units = c.units;
        spec.icc = icc;
        const DecodedImage image = DecodeBytes(*codec, fmttest::WritePsd(spec, fmttest::PsdSamples(spec)));
        ASSERT_TRUE(image.opened);
        EXPECT_NEAR(image.info.GetXDpi(), c.xDpi, 0.05);
        EXPECT_NEAR(image.info.GetYDpi(), c.yDpi, 0.05);
        // Must stop the test on null, since the next statement builds a vector from the profile's
        // data pointer and size.
        ASSERT_NE(image.info.GetIccProfile(), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(image.info.GetIccProfileData(),
                                       image.info.GetIccProfileData() + image.info.GetIccProfileSize()),
                  icc);
    }
}

TEST(PsdDecoderTest, ModesAndChannelCountsDecideTheLayout)
{
    PsdSpec grey;
    grey.width = 6;
    grey.height = 6;
    grey.map = "I";
    // MakeRawPsd takes width, height, channel count, colour mode and the value of the first plane.
    // The modes used here are 3 for RGB, 4 for CMYK and 9 for Lab, so cases of the same mode
    // differ only in how many planes follow the header.
    struct Case
    {
        const char* name;
        std::string bytes;
        uint32_t lcmsWord; // 0: refused
    };
    // Hand-made planes hold 20, 60, 100, 140 and 180.
    const Case cases[] = {
        {"grey", fmttest::WritePsd(grey, fmttest::PsdSamples(grey)), 0},
        {"RGB with two extra channels", fmttest::MakeRawPsd(4, 3, 5, 3, 20), 0},
        // Without layers a fourth channel is a stored selection, not transparency.
        {"RGB with one extra channel", fmttest::MakeRawPsd(4, 3, 4, 3, 20), 0x40019},
        {"RGB", fmttest::MakeRawPsd(4, 3, 3, 3, 20), 0x40019},
        {"Lab", fmttest::MakeRawPsd(4, 3, 3, 9, 20), 0xA0019},
        {"CMYK with two extra channels", fmttest::MakeRawPsd(4, 3, 6, 4, 20), 0},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case and before decoding, so that the single error expected of a
        // refused file belongs to that file alone.
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        EXPECT_EQ(image.opened, c.lcmsWord != 0);
        if (c.lcmsWord)
        {
            ASSERT_TRUE(image.allRows);
            EXPECT_EQ(image.format.GetLcmsType(), c.lcmsWord);
            // The file stores whole planes and the decoder interleaves them, so the first pixel
            // takes one byte from each of the first three planes. In the case with one extra
            // channel the plane of 140 must not appear, and Lab bytes come through as stored.
            EXPECT_EQ(image.pixels[0], 20);
            EXPECT_EQ(image.pixels[1], 60);
            EXPECT_EQ(image.pixels[2], 100);
        }
        else
        {
            ASSERT_EQ(messages.errors.size(), 1u);
            EXPECT_EQ(messages.errors[0], "Unknown image type");
        }
    }
}

TEST(PsdDecoderTest, TheLastDocumentIsKeptUntilItsFileChanges)
{
    amtest::TempDir dir;
    PsdSpec spec;
    spec.width = 9;
    spec.height = 5;
    const std::string first = fmttest::WritePsd(spec, fmttest::PsdSamples(spec));
    spec.map = "RGBA";
    const std::string otherSize = fmttest::WritePsd(spec, fmttest::PsdSamples(spec));
    spec.map = "RGB";
    std::string sameSize = first;
    sameSize[sameSize.size() - 1] ^= 0x55; // last composite byte (raw or packed) changes
    const auto path = dir.WriteFile("doc.psd", first);
    const auto copy = dir.WriteFile("copy.psd", first);

    auto codec = Codec();
    // The steps below build on one another: each expects the count to stay or to rise by exactly
    // one from the step before, so they cannot be reordered or dropped without changing the
    // numbers.
    const uint64_t before = PsdCodec::GetDecodeCount();
    ASSERT_TRUE(DecodePath(*codec, path).opened);
    ASSERT_TRUE(DecodePath(*codec, path).opened);
    EXPECT_EQ(PsdCodec::GetDecodeCount(), before + 1) << "the same file twice";
    // The copy has the same bytes as the first file, so a new decode here shows that equal
    // contents under another name are not a cache hit.
    ASSERT_TRUE(DecodePath(*codec, copy).opened);
    EXPECT_EQ(PsdCodec::GetDecodeCount(), before + 2) << "another name";
    dir.WriteFile("copy.psd", otherSize);
    ASSERT_TRUE(DecodePath(*codec, copy).opened);
    EXPECT_EQ(PsdCodec::GetDecodeCount(), before + 3) << "another size";
    dir.WriteFile("copy.psd", sameSize);
    // Success is not required here. The changed last byte may be part of packed data, and the test
    // only asks whether the file was decoded again.
    DecodePath(*codec, copy);
    EXPECT_EQ(PsdCodec::GetDecodeCount(), before + 4) << "the same size, other contents";
}

TEST(PsdDecoderTest, ADecoderKeepsItsDocumentWhenTheCacheMovesOn)
{
    PsdSpec spec;
    spec.width = 8;
    spec.height = 6;
    const std::vector<uint16_t> samples = fmttest::PsdSamples(spec);
    const std::string first = fmttest::WritePsd(spec, samples);
    spec.width = 10;
    const std::string second = fmttest::WritePsd(spec, fmttest::PsdSamples(spec));
    // Back to the first document's width, because the comparison at the end checks the collected
    // rows against this spec.
    spec.width = 8;

    auto codec = Codec();
    IxaFilePtr firstFile = fmttest::MemoryStream(first);
    FormatDecoder* decoder = CreateDecoder(codec.get(), firstFile.get());
    ASSERT_TRUE(decoder->Open());
    // The line needs the decoder's pixel format, so it can only be made after Open has succeeded.
    ImageLine line(8, decoder->GetInfo()->GetPixelFormat());
    ASSERT_TRUE(decoder->ReadLine(line));
    // Another document replaces the cached one while the first is being read.
    ASSERT_TRUE(DecodeBytes(*codec, second).opened);
    // Gathers the rows into the form ExpectComposite takes, starting with the one read before the
    // cache moved on. Eight RGB pixels make 24 bytes a row and six rows make 144, the size that
    // check demands.
    DecodedImage rest;
    rest.width = 8;
    rest.height = 6;
    rest.format = line.GetPixelFormat();
    rest.pixels.assign(line.GetData(), line.GetData() + line.GetByteWidth());
    for (int y = 1; y < 6; ++y)
    {
        ASSERT_TRUE(decoder->ReadLine(line));
        rest.pixels.insert(rest.pixels.end(), line.GetData(), line.GetData() + line.GetByteWidth());
    }
    DeleteDecoder(decoder);
    ExpectComposite(rest, spec, samples);
}

TEST(PsdDecoderTest, SeveralThreadsReadDocumentsThroughTheOneCache)
{
    // Two documents read in turn by four threads: each read replaces the
    // cached document the others are still reading from.
    EnableThreadLocks();
    PsdSpec specs[2];
    std::vector<uint16_t> samples[2];
    std::string bytes[2];
    for (int i = 0; i < 2; ++i)
    {
        // The CMYK document is 24 by 16 and the RGB one 32 by 16, so both hold 1536 samples. If a
        // thread were given the other document, the size check would still pass and only the
        // sample comparison would notice.
        specs[i].width = 24 + 8 * i;
        specs[i].height = 16;
        specs[i].map = i ? "RGB" : "CMYK";
        samples[i] = fmttest::PsdSamples(specs[i]);
        bytes[i] = fmttest::WritePsd(specs[i], samples[i]);
    }
    auto codec = Codec();
    // The threads only count failures; the one assertion runs on the main thread after all of them
    // have joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 8; ++round)
                {
                    // Threads 0 and 2 start with the first document, 1 and 3 with the second, and
                    // each then alternates, which makes 32 reads through one shared codec.
                    const int which = (t + round) % 2;
                    const DecodedImage image = DecodeBytes(*codec, bytes[which]);
                    bool same = image.opened && image.allRows && image.pixels.size() == samples[which].size();
                    // Having same in the loop condition stops at the first difference and also
                    // keeps the index in range when the image failed or has the wrong size.
                    for (size_t i = 0; same && i < samples[which].size(); ++i)
                        same = image.pixels[i] == samples[which][i] >> 8;
                    if (!same)
                        ++wrong;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // Comes after the joins, so no decoding thread is still running when the locks are switched
    // off.
    DisableThreadLocks();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(PsdDecoderTest, FileNamesAreNeverInterpreted)
{
    // Each name means something else to ImageMagick's file-name syntax (a
    // frame selection, a scene pattern, a coder prefix, a command); the
    // decoder reads the file of that very name.
    amtest::TempDir dir;
    PsdSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.layers = 0;
    const std::string decoy = fmttest::WritePsd(spec, fmttest::PsdSamples(spec));
    // The real file is 6 pixels wide and the decoys 4, so the width check in ExpectComposite tells
    // at once which file was read.
    spec.width = 6;
    const std::vector<uint16_t> samples = fmttest::PsdSamples(spec);
    const std::string real = fmttest::WritePsd(spec, samples);
    // These are the files the first three names would lead to if interpreted: pic.psd for the
    // frame selection, img0.psd for the scene pattern, x.psd for the coder prefix.
    dir.WriteFile("pic.psd", decoy);
    dir.WriteFile("img0.psd", decoy);
    dir.WriteFile("x.psd", decoy);
    const char* names[] = {"pic.psd[0]", "img%d.psd", "psd:x.psd", "|touch pwned",
                           "a b; $(touch pwned2).psd"};

    const std::filesystem::path previous = std::filesystem::current_path();
    // The names are opened relative to the folder, because a path in front would keep a prefix
    // such as psd: or | from starting the name. It is also where an executed touch command would
    // leave the files looked for below.
    std::filesystem::current_path(dir.Path());
    auto codec = Codec();
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        dir.WriteFile(name, real);
        const DecodedImage image = DecodePath(*codec, name); // relative to the folder
        ASSERT_TRUE(image.opened && image.allRows);
        ExpectComposite(image, spec, samples);
    }
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));
    std::filesystem::current_path(previous);
}

TEST(PsdDecoderTest, DamagedFilesFailWithAMessage)
{
    PsdSpec spec;
    spec.width = 32;
    spec.height = 32;
    const std::string whole = fmttest::WritePsd(spec, fmttest::PsdSamples(spec));
    std::string wrongSize = fmttest::MakeRawPsd(4, 3, 3, 3, 20);
    // Byte 21 is the low byte of the width: signature 4, version 2, reserved 6, channels 2 and
    // height 4 put the width at bytes 18 to 21. Three planes of 9 by 3 need 81 bytes, but only 36
    // follow.
    wrongSize[21] = 9; // width 9 for the planes of a 4-pixel-wide image
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"header only", whole.substr(0, 26)},
        {"cut in the layers", whole.substr(0, whole.size() / 3)},
        {"not a document", "8BPS" + std::string(100, 'x')},
        {"planes smaller than the header says", wrongSize},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        // Damage may show when the file is opened or only in a later row; either counts as
        // failure.
        EXPECT_FALSE(image.opened && image.allRows);
        ASSERT_FALSE(messages.errors.empty());
        // ImageMagick's reason, without its source location.
        EXPECT_EQ(messages.errors[0].rfind("File read error (", 0), 0u) << messages.errors[0];
        EXPECT_EQ(messages.errors[0].find(" @ "), std::string::npos) << messages.errors[0];
    }
}

// A header claiming a large image over a few bytes of data (found by
// fuzzing: 500 bytes took ImageMagick seconds), or over the decode limit, is
// refused before ImageMagick decodes anything.
TEST(PsdDecoderTest, ClaimsBeyondTheDataOrTheLimitAreRefusedBeforeDecoding)
{
    std::string bomb = fmttest::MakeRawPsd(4, 3, 4, 4, 20);
    const uint8_t claim[8] = {0, 0, 0x35, 0, 0, 0, 0x0B, 0}; // 13568 rows of 2816 pixels
    // Height and width lie next to each other at bytes 14 to 21, both with the high byte first, so
    // one copy replaces them. The header then claims about 153 million bytes of CMYK while the
    // planes still hold 48.
    std::memcpy(&bomb[14], claim, sizeof claim);
    const std::string large = fmttest::MakeRawPsd(600, 500, 3, 3, 20);
    struct Case
    {
        const char* name;
        const std::string& bytes;
        uint64_t limit;
        const char* error;
    };
    // The first case passes the limit already in force, so its refusal comes from comparing claim
    // and data. The second lowers the limit to 524288 bytes, below the 900000 that 600 by 500 RGB
    // pixels need.
    const Case cases[] = {
        {"CMYK 13568 x 2816 from 70 bytes", bomb, GetDecodeByteLimit(),
         "The image is larger than its data can hold"},
        {"beyond the decode limit", large, 512 * 1024, "Image data is larger than the decode limit"},
    };
    auto codec = Codec();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The limit is shared by the whole process. The setter returns the old value, which is put
        // back right after the decode so that later cases, and the last decode of this test, run
        // under it.
        const uint64_t limit = SetDecodeByteLimit(c.limit);
        const uint64_t before = PsdCodec::GetDecodeCount();
        fmttest::MessageRecorder messages;
        const DecodedImage image = DecodeBytes(*codec, c.bytes);
        SetDecodeByteLimit(limit);
        EXPECT_FALSE(image.opened);
        EXPECT_EQ(messages.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(PsdCodec::GetDecodeCount(), before) << "ImageMagick never ran";
    }
    // Within the limit the same document decodes.
    EXPECT_TRUE(DecodeBytes(*codec, large).opened);
}

TEST(PsdDecoderTest, TheSignatureCheckNamesWhatIsWrong)
{
    auto codec = Codec();
    fmttest::MessageRecorder messages;
    // Three bytes are too few for the four-byte signature, while 8BPX is long enough but wrong in
    // its last letter. One recorder serves both, so the messages must also come in this order.
    for (const std::string& bytes : {std::string("8BP"), std::string("8BPX....")})
    {
        IxaFilePtr file = fmttest::MemoryStream(bytes);
        FormatDecoder* decoder = CreateDecoder(codec.get(), file.get());
        EXPECT_FALSE(decoder->ReadHeader(FormatDecoder::kCheckSignature));
        DeleteDecoder(decoder);
    }
    EXPECT_EQ(messages.errors, (std::vector<std::string>{"File truncated", "Unknown header"}));
}

TEST(PsdDecoderTest, MutatedFilesDecodeOrFailCleanly)
{
    // The seed has an alpha channel and a layer besides the composite, so mutations can reach the
    // layer section as well as the merged image.
    PsdSpec spec;
    spec.width = 16;
    spec.height = 12;
    spec.map = "RGBA";
    spec.layers = 1;
    auto codec = Codec();
    EXPECT_GT(fmttest::FuzzDecoder(*codec, fmttest::WritePsd(spec, fmttest::PsdSamples(spec)), 600, 2.0, 41),
              0);
}

} // namespace
