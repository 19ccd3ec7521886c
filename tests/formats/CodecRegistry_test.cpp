// The codec registry with the system's twelve formats stood in by test codecs:
// start-up order, codec choice by signature (the extension deciding only
// between camera raw and TIFF), extension lookups, save-format numbering,
// wildcard texts and header-only reads.
#include "formats/FormatCodec.h"
#include "formats/IxaImageCodec.h"
#include "formats/PrinterCodec.h"
#include "support/TempDir.h"
#include "tessary/wxIxaFile.h"

#include "TestCodecs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fmttest::MakeTestFile;
using fmttest::MemoryStream;
using fmttest::TestCodec;
using fmttest::TestFormat;

// The explicit length keeps the zero byte; without it the string would end after three bytes here
// and after two in the big-endian form. These strings must stand before kFormats, which copies
// them during start-up in order of definition.
const std::string kTiffLE("II*\0", 4);
const std::string kTiffBE("MM\0*", 4);
const std::string kPng("\x89PNG", 4);
const std::string kJpeg("\xFF\xD8\xFF", 3);

// The file formats in the order the application registers them (the printer
// and the in-memory image follow); the camera-raw reader accepts TIFF files
// too, as the real one does.
const TestFormat kFormats[] = {
    {"Raw", "arw;cr2;crw;dcr;dcs;dng;drf;erf;kdc;mos;mrw;nef;nrw;orf;pef;ptx;raf;raw;rw2", {kTiffLE, kTiffBE, "FUJI"}},
    {"TIFF - Tagged Image File Format", "tif;tiff", {kTiffLE, kTiffBE}, true, true},
    {"PNG - Portable Network Graphics", "png;ping", {kPng}, true, true},
    {"JPEG - JFIF Compliant", "jpg;jpeg;jpe;jfif;jif", {kJpeg}, true, true},
    {"PSD - Adobe Photoshop Document", "psd;psb", {"8BPS"}},
    {"WebP", "webp", {"RIFF"}},
    {"EXR - EXR Documents", "exr", {std::string("v/1\x01", 4)}},
    {"BMP - Windows Bitmap", "bmp;dib", {"BM"}, true, true},
    {"TGA - Truevision Targa", "tga;targa;tpic;vda;icb;vst", {"TGA!"}, true, true},
    {"GIF - Graphics Interchange Format", "gif", {"GIF8"}},
};

// Turns a table index into a function without arguments, the shape RegisterCodec takes. Each call
// makes a new codec from the row.
template <int N>
FormatCodec* MakeCodec()
{
    return new TestCodec(kFormats[N]);
}

// The order of the calls sets the registry positions that the tests use: 0 to 9 for the table's
// rows, 10 for the printer and 11 for the in-memory image.
void RegisterSystemFormats()
{
    RegisterCodec(MakeCodec<0>);
    RegisterCodec(MakeCodec<1>);
    RegisterCodec(MakeCodec<2>);
    RegisterCodec(MakeCodec<3>);
    RegisterCodec(MakeCodec<4>);
    RegisterCodec(MakeCodec<5>);
    RegisterCodec(MakeCodec<6>);
    RegisterCodec(MakeCodec<7>);
    RegisterCodec(MakeCodec<8>);
    RegisterCodec(MakeCodec<9>);
    RegisterCodec(PrinterCodec::New);
    RegisterCodec(IxaImageCodec::New);
}

// The registry is shared by the whole process, so each test fills it before it runs and empties it
// afterwards. Without the clean-up, the next test would start with codecs left over and the counts
// and positions would shift.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterSystemFormats(); }
    void TearDown() override { DeleteAllCodecs(); }

    // A file of the test layout with the signature, written under name.
    IxaFilePtr FileNamed(const std::string& name, const std::string& signature)
    {
        // Four bytes of pixels for a 2 by 2 image at one byte a pixel.
        const std::filesystem::path path = m_dir.WriteFile(name, MakeTestFile(signature, 2, 2, 10, {1, 2, 3, 4}));
        return IxaFilePtr(wxIxaFile::Open(path.string().c_str(), IxaFile::kRead));
    }

    amtest::TempDir m_dir;
};

TEST_F(RegistryTest, StartUpOrder)
{
    // ASSERT, because the loop below dereferences all twelve entries.
    ASSERT_EQ(GetCodecCount(), 12u);
    const char* firstExtensions[] = {"arw", "tif", "png", "jpg", "psd", "webp",
                                     "exr", "bmp", "tga", "gif", "printer", "ixaimage"};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_STREQ(GetCodecExtensions(GetCodec(i))[0].c_str(), firstExtensions[i]) << i;
    // One past the last codec gives null, not a failure.
    EXPECT_EQ(GetCodec(12), nullptr);
    EXPECT_TRUE(GetCodec(10)->IsPseudo());
    EXPECT_TRUE(GetCodec(11)->IsPseudo());
    EXPECT_STREQ(GetCodec(11)->GetDescription().c_str(), "IxaImage");
    // The raw reader only decodes and the printer only encodes, so the two abilities have to be
    // asked for separately.
    EXPECT_TRUE(CodecCanDecode(GetCodec(0)));
    EXPECT_FALSE(CodecCanEncode(GetCodec(0)));
    EXPECT_FALSE(CodecCanDecode(GetCodec(10)));
    EXPECT_TRUE(CodecCanEncode(GetCodec(10)));
    EXPECT_EQ(GetCodecExtensions(GetCodec(3)).Count(), 5u);
}

// Another test file has a struct of the same name; the unnamed namespace around each keeps them
// apart.
struct ChoiceCase
{
    const char* name;
    const char* fileName;
    std::string signature;
    const char* expected; // first extension of the chosen codec, or "" for none
};

// Google Test finds this by argument type and prints it for a failing case, in place of the
// struct's raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.fileName << ")";
}

// RegistryTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class CodecChoiceTest : public RegistryTest, public ::testing::WithParamInterface<ChoiceCase>
{
};

// Writes a real file for each case, since the choice can depend on the name. It then checks both
// the codec found and a decoder opened through the same choice.
TEST_P(CodecChoiceTest, SignatureDecidesAndTheNameOnlyBetweenRawAndTiff)
{
    const ChoiceCase& c = GetParam();
    IxaFilePtr file = FileNamed(c.fileName, c.signature);
    ASSERT_TRUE(file);
    FormatCodec* codec = FindCodecForFile(file.get());
    // An empty expectation means that no codec accepts the bytes, so no decoder may be made
    // either, whatever the extension says.
    if (!*c.expected) {
        EXPECT_EQ(codec, nullptr);
        EXPECT_EQ(OpenDecoderForFile(file.get()), nullptr);
        return;
    }
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(GetCodecExtensions(codec)[0].c_str(), c.expected);
    // Probing reads the signature and must leave the position where it was, so the decoder starts
    // at the first byte.
    EXPECT_EQ(file->Tell(), 0);
    FormatDecoder* decoder = OpenDecoderForFile(file.get());
    ASSERT_NE(decoder, nullptr);
    // The decoder comes back with the file attached but not yet opened; opening it is the caller's
    // step.
    EXPECT_EQ(decoder->GetState(), FormatBase::kCreated);
    EXPECT_TRUE(decoder->Open());
    EXPECT_EQ(decoder->GetInfo()->GetWidth(), 2u);
    // The decoder is deleted while the file it reads still exists.
    DeleteDecoder(decoder);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CodecChoiceTest,
    ::testing::Values(ChoiceCase{"DngNamePicksRaw", "photo.DNG", kTiffLE, "arw"},
                      ChoiceCase{"TifNamePicksTiff", "scan.TIF", kTiffLE, "tif"},
                      ChoiceCase{"TiffNamePicksTiff", "scan.tiff", kTiffBE, "tif"},
                      ChoiceCase{"NoExtensionPicksTiff", "scan", kTiffLE, "tif"},
                      ChoiceCase{"OtherExtensionPicksRaw", "capture.dat", kTiffLE, "arw"},
                      ChoiceCase{"PngNamedJpgIsPng", "liar.jpg", kPng, "png"},
                      ChoiceCase{"JpegNamedPngIsJpeg", "liar.png", kJpeg, "jpg"},
                      ChoiceCase{"RawOnlySignature", "image.tif", "FUJI", "arw"},
                      ChoiceCase{"GifAnyName", "anim.bmp", "GIF8", "gif"},
                      ChoiceCase{"UnknownBytes", "mystery.jpg", "ZZZZ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, PseudoFormatsAreNeverProbed)
{
    // A lambda without captures converts to a plain function pointer. The codec becomes the
    // thirteenth entry, and TearDown removes it with the others.
    RegisterCodec([]() -> FormatCodec* {
        TestFormat pseudo{"Pseudo", "pseudo", {"PSEU"}};
        pseudo.pseudo = true;
        return new TestCodec(pseudo);
    });
    // The bytes match the pseudo codec's signature exactly, so only its pseudo flag can keep it
    // from being found.
    IxaFilePtr file = MemoryStream(MakeTestFile("PSEU", 1, 1, 10, {0}));
    EXPECT_EQ(FindCodecForFile(file.get()), nullptr);
    EXPECT_NE(FindCodecByExtension("pseudo"), nullptr) << "but found by extension";
    EXPECT_EQ(GetOpenFileFilter(false).Find("Pseudo"), wxNOT_FOUND) << "and never offered";
}

TEST_F(RegistryTest, ProbingRunsFromThePresentPositionAndRestoresIt)
{
    // The PNG signature stands at offset 3. Probing from there finds it and leaves the position at
    // 3; probing from 0 sees the letters abc first and finds nothing, because the file is not
    // searched.
    IxaFilePtr file = MemoryStream("abc" + kPng + "rest");
    file->Seek(3, IxaFile::kFromStart);
    FormatCodec* codec = FindCodecForFile(file.get());
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(GetCodecExtensions(codec)[0].c_str(), "png");
    EXPECT_EQ(file->Tell(), 3);
    file->Seek(0, IxaFile::kFromStart);
    EXPECT_EQ(FindCodecForFile(file.get()), nullptr) << "the signature must stand at the position";
}

// Both TIFF-reading codecs accept these bytes. With no name to consult, the choice is the same as
// for a file without an extension.
TEST_F(RegistryTest, AMemoryStreamWithTiffBytesHasNoNameAndPicksTiff)
{
    IxaFilePtr file = MemoryStream(kTiffLE + "....");
    FormatCodec* codec = FindCodecForFile(file.get());
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(GetCodecExtensions(codec)[0].c_str(), "tif");
}

// A codec is found by any extension in its list, not just the first, and letter case is ignored.
// Pseudo codecs are found this way as well. An unknown or empty extension gives null.
TEST_F(RegistryTest, LookupsByExtension)
{
    struct Case
    {
        const char* extension;
        const char* firstExtension;
    } cases[] = {{"printer", "printer"}, {"ixaimage", "ixaimage"}, {"JPEG", "jpg"}, {"Tiff", "tif"},
                 {"nef", "arw"},         {"vst", "tga"},           {"xyz", nullptr}, {"", nullptr}};
    for (const Case& c : cases) {
        FormatCodec* codec = FindCodecByExtension(c.extension);
        if (!c.firstExtension) {
            EXPECT_EQ(codec, nullptr) << c.extension;
            continue;
        }
        ASSERT_NE(codec, nullptr) << c.extension;
        EXPECT_STREQ(GetCodecExtensions(codec)[0].c_str(), c.firstExtension);
    }
    std::unique_ptr<FormatEncoder> encoder(CreateEncoderForExtension("png"));
    EXPECT_NE(encoder, nullptr);
    // The GIF codec exists but cannot encode, so the result is null, just as for a codec that
    // cannot be found.
    EXPECT_EQ(CreateEncoderForExtension("gif"), nullptr);
    EXPECT_TRUE(FormatSupportsLargeImages("ixaimage"));
    EXPECT_TRUE(FormatSupportsLargeImages("tif"));
    EXPECT_FALSE(FormatSupportsLargeImages("gif"));
    // An extension without a codec answers false.
    EXPECT_FALSE(FormatSupportsLargeImages("none"));
}

// Save numbers count only the codecs that can encode and are not pseudo, in registration order:
// TIFF, PNG, JPEG, BMP and TGA sit at registry positions 1, 2, 3, 7 and 8 but are numbered 0 to 4.
// The printer can encode, yet as a pseudo codec it gets -1.
TEST_F(RegistryTest, SaveFormatNumbering)
{
    struct Case
    {
        const char* extension;
        int index;
    } cases[] = {{"tiff", 0}, {"png", 1}, {"jpe", 2}, {"dib", 3}, {"vda", 4},
                 {"gif", -1}, {"printer", -1}, {"ixaimage", -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(GetSaveFormatIndex(c.extension), c.index) << c.extension;
    // Going back from a number gives the codec's first extension, so the trip is not exact: jpe
    // gives 2, and 2 gives jpg.
    EXPECT_STREQ(GetSaveFormatExtension(0).c_str(), "tif");
    EXPECT_STREQ(GetSaveFormatExtension(2).c_str(), "jpg");
    EXPECT_STREQ(GetSaveFormatExtension(4).c_str(), "tga");
    EXPECT_STREQ(GetSaveFormatExtension(5).c_str(), "arw") << "out of range: first codec";
    EXPECT_STREQ(GetSaveFormatExtension(7).c_str(), "arw");
    // Negative numbers take the same fallback, so -1 from a failed lookup yields an extension and
    // not an empty string. Callers have to test the number itself.
    EXPECT_STREQ(GetSaveFormatExtension(-1).c_str(), "arw");
}

// Each entry is a description, a bar and the patterns. A codec with several extensions repeats its
// first one at the end: bmp;dib becomes *.bmp;*.dib;*.bmp. With true, the patterns also appear in
// brackets after the description, without the repeat. The text has no trailing bar.
TEST_F(RegistryTest, SaveFilterTexts)
{
    const wxString plain = GetSaveFileFilter(false);
    EXPECT_EQ(plain.ToStdString(),
              "TIFF - Tagged Image File Format|*.tif;*.tiff;*.tif|"
              "PNG - Portable Network Graphics|*.png;*.ping;*.png|"
              "JPEG - JFIF Compliant|*.jpg;*.jpeg;*.jpe;*.jfif;*.jif;*.jpg|"
              "BMP - Windows Bitmap|*.bmp;*.dib;*.bmp|"
              "TGA - Truevision Targa|*.tga;*.targa;*.tpic;*.vda;*.icb;*.vst;*.tga");
    const wxString shown = GetSaveFileFilter(true);
    EXPECT_TRUE(shown.StartsWith("TIFF - Tagged Image File Format (*.tif;*.tiff)|*.tif;*.tiff;*.tif|PNG"));
}

// The open filter puts an entry for everything first and an all-files entry last, with one entry
// for each real codec between them, including those that only decode. The printer and the
// in-memory image do not appear.
TEST_F(RegistryTest, OpenFilterTexts)
{
    const std::string raw = "*.arw;*.cr2;*.crw;*.dcr;*.dcs;*.dng;*.drf;*.erf;*.kdc;*.mos;*.mrw;*.nef;*.nrw;*.orf;"
                            "*.pef;*.ptx;*.raf;*.raw;*.rw2";
    // The combined list joins every extension once, in registry order, without the repeated first
    // extension that the single entries carry.
    const std::string all = raw + ";*.tif;*.tiff;*.png;*.ping;*.jpg;*.jpeg;*.jpe;*.jfif;*.jif;*.psd;*.psb;*.webp;"
                                  "*.exr;*.bmp;*.dib;*.tga;*.targa;*.tpic;*.vda;*.icb;*.vst;*.gif";
    // WebP, EXR and GIF have a single extension each, so nothing is repeated in their entries.
    const std::string entries = "Raw|" + raw + ";*.arw|TIFF - Tagged Image File Format|*.tif;*.tiff;*.tif|"
                                               "PNG - Portable Network Graphics|*.png;*.ping;*.png|"
                                               "JPEG - JFIF Compliant|*.jpg;*.jpeg;*.jpe;*.jfif;*.jif;*.jpg|"
                                               "PSD - Adobe Photoshop Document|*.psd;*.psb;*.psd|WebP|*.webp|"
                                               "EXR - EXR Documents|*.exr|BMP - Windows Bitmap|*.bmp;*.dib;*.bmp|"
                                               "TGA - Truevision Targa|*.tga;*.targa;*.tpic;*.vda;*.icb;*.vst;*.tga|"
                                               "GIF - Graphics Interchange Format|*.gif";
    EXPECT_EQ(GetOpenFileFilter(false).ToStdString(),
              "All Supported Formats|" + all + "|" + entries + "|All Files|*.*");
    const std::string shown = GetOpenFileFilter(true).ToStdString();
    // The opening text "All Formats (" is 13 characters long and the closing bracket adds one,
    // which gives the length of the piece compared.
    EXPECT_EQ(shown.substr(0, 13 + all.size() + 1), "All Formats (" + all + ")");
    EXPECT_NE(shown.find("|Raw (" + raw + ")|" + raw + ";*.arw|"), std::string::npos);
    EXPECT_TRUE(shown.ends_with("|GIF - Graphics Interchange Format (*.gif)|*.gif|All Files (*.*)|*.*"));
}

TEST_F(RegistryTest, ReadImageFileInfoByProbeOrExtension)
{
    // 6 by 4 pixels at 4 bytes each make the 96 bytes. The two bytes in front show that reading
    // starts from the present position and not from the start of the file.
    IxaFilePtr file = MemoryStream("ab" + MakeTestFile(kPng, 6, 4, 22, std::vector<uint8_t>(96), 150, 75));
    file->Seek(2, IxaFile::kFromStart);
    hv::ImageInfo info;
    // An empty extension means that the codec is chosen by signature.
    ASSERT_TRUE(ReadImageFileInfo(file.get(), info, FormatDecoder::kReadHeader, ""));
    EXPECT_EQ(info.GetWidth(), 6u);
    EXPECT_EQ(info.GetHeight(), 4u);
    EXPECT_EQ(info.GetPixelFormat().GetCode(), 22);
    EXPECT_EQ(info.GetYDpi(), 75.0);
    EXPECT_EQ(file->Tell(), 2);
    hv::ImageInfo byExtension;
    // A given extension chooses the codec directly, in either letter case.
    EXPECT_TRUE(ReadImageFileInfo(file.get(), byExtension, FormatDecoder::kReadHeader, "PNG"));
    EXPECT_EQ(byExtension.GetWidth(), 6u);
    hv::ImageInfo wrong;
    // The named codec is the only one tried. These bytes are PNG and a probe would recognise them,
    // but a wrong or unknown extension does not fall back to probing.
    EXPECT_FALSE(ReadImageFileInfo(file.get(), wrong, FormatDecoder::kReadHeader, "jpg"));
    EXPECT_EQ(wrong.GetWidth(), 0u) << "a failed read leaves the record";
    EXPECT_FALSE(ReadImageFileInfo(file.get(), wrong, FormatDecoder::kReadHeader, "nothing"));
    // The position is restored after failed reads too.
    EXPECT_EQ(file->Tell(), 2);
}

// Uses no fixture, so nothing is registered; it relies on the other tests having emptied the
// shared registry.
TEST(EmptyRegistry, NothingIsFoundAndTheOpenFilterIsMinimal)
{
    IxaFilePtr file = MemoryStream(kPng + "....");
    EXPECT_EQ(GetCodecCount(), 0u);
    EXPECT_EQ(FindCodecForFile(file.get()), nullptr);
    EXPECT_EQ(OpenDecoderForFile(file.get()), nullptr);
    EXPECT_EQ(FindCodecByExtension("png"), nullptr);
    EXPECT_EQ(GetSaveFormatIndex("png"), -1);
    // With no first codec to fall back on, the extension is empty.
    EXPECT_STREQ(GetSaveFormatExtension(0).c_str(), "");
    // The combined entry stays even without codecs, with nothing between its bars, while the save
    // filter becomes an empty string.
    EXPECT_EQ(GetOpenFileFilter(false).ToStdString(), "All Supported Formats||All Files|*.*");
    EXPECT_EQ(GetOpenFileFilter(true).ToStdString(), "All Formats ()||All Files (*.*)|*.*");
    EXPECT_EQ(GetSaveFileFilter(true).ToStdString(), "");
    RegisterCodec([]() -> FormatCodec* { return nullptr; });
    EXPECT_EQ(GetCodecCount(), 0u) << "a factory giving nothing registers nothing";
}

} // namespace
