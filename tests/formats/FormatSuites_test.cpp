// The decoders against the format test suites of the Go project (BSD-licensed
// test data with reference decodes, extracted at test time from Debian
// packages; skipped without them): PngSuite against its SNG texts, and the
// JPEG, GIF, WebP, TIFF and BMP samples against their reference PNGs, with
// the tolerances the suites give. Every file opens through the registry as a
// user's file would. Each difference is either mended or a refusal listed here.
#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/RegisterImageCodecs.h"
#include "tessary/wxIxaFile.h"

#include "JpegFixtures.h"
#include "MessageRecorder.h"
#include "support/TestPhotos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const char* const kGoSource = "golang-1.19-src";
const char* const kGoImage = "usr/share/go-1.19/src/image/";
const char* const kXImage = "golang-golang-x-image-dev";
const char* const kXImageData = "usr/share/gocode/src/golang.org/x/image/testdata/";

// A decoded image as 16-bit red, green, blue, alpha.
struct Rgba
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> samples; // 4 per pixel

    const uint16_t* At(uint32_t x, uint32_t y) const { return &samples[(size_t(y) * width + x) * 4]; }
};

// The folder of a suite: the package is extracted once, through one of its files.
std::filesystem::path SuiteFolder(const char* package, const std::string& file)
{
    const std::string path = amtest::FetchPackageFile(package, file);
    return path.empty() ? std::filesystem::path() : std::filesystem::path(path).parent_path();
}

#define SUITE_OR_SKIP(var, package, file)                                                                    \
    const std::filesystem::path var = SuiteFolder(package, file);                                            \
    if (var.empty())                                                                                         \
    GTEST_SKIP() << "format test suite not available: " << (package)

// Opens path through the registered codecs, as a user's file, and reads every
// row as 16-bit BGRA; false when it does not open or a row fails.
bool Decode(const std::filesystem::path& path, Rgba& out)
{
    IxaFilePtr file(wxIxaFile::Open(path.c_str(), IxaFile::kRead));
    if (!file)
        return false;
    FormatDecoder* decoder = OpenDecoderForFile(file.get());
    if (!decoder || !decoder->Open())
    {
        DeleteDecoder(decoder);
        return false;
    }
    out.width = decoder->GetInfo()->GetWidth();
    out.height = decoder->GetInfo()->GetHeight();
    out.samples.assign(size_t(out.width) * out.height * 4, 0);
    ImageLine line(out.width, PF_ARGB64);
    bool ok = true;
    for (uint32_t y = 0; y < out.height && ok; ++y)
    {
        ok = decoder->ReadLine(line);
        const auto* bgra = reinterpret_cast<const uint16_t*>(line.GetData());
        for (uint32_t x = 0; ok && x < out.width; ++x)
        {
            uint16_t* rgba = &out.samples[(size_t(y) * out.width + x) * 4];
            rgba[0] = bgra[x * 4 + 2];
            rgba[1] = bgra[x * 4 + 1];
            rgba[2] = bgra[x * 4];
            rgba[3] = bgra[x * 4 + 3];
        }
    }
    DeleteDecoder(decoder);
    return ok;
}

// The largest difference of any sample, in 16-bit levels; -1 for other sizes.
int MaxDifference(const Rgba& a, const Rgba& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max(worst, std::abs(int(a.samples[i]) - int(b.samples[i])));
    return worst;
}

class FormatSuites : public ::testing::Test
{
protected:
    void SetUp() override { RegisterImageCodecs(); }
    void TearDown() override { DeleteAllCodecs(); }
};

// ---- PngSuite ------------------------------------------------------------------

// The image an SNG text describes (the subset PngSuite's texts use): IHDR,
// PLTE, tRNS and IMAGE with hex pixels; grey files of 1, 2 and 4 bits are
// written at 8 bits, palette indices packed at their depth.
bool ReadSng(const std::string& text, Rgba& out)
{
    auto number = [&](const std::string& block, const std::string& key, long fallback = -1)
    {
        const size_t at = block.find(key + ":");
        return at == std::string::npos ? fallback
                                       : std::strtol(block.c_str() + at + key.size() + 1, nullptr, 10);
    };
    auto blockOf = [&](const std::string& name)
    {
        const size_t start = text.find("\n" + name + " {");
        if (start == std::string::npos)
            return std::string();
        const size_t end = text.find('}', start);
        return text.substr(start + name.size() + 3, end - start - name.size() - 3);
    };
    const std::string ihdr = blockOf("IHDR");
    out.width = uint32_t(number(ihdr, "width"));
    out.height = uint32_t(number(ihdr, "height"));
    const int depth = int(number(ihdr, "bitdepth"));
    const bool palette = ihdr.find("using color palette") != std::string::npos;
    const bool colour = ihdr.find("using color") != std::string::npos && !palette;
    const bool alpha = ihdr.find("alpha") != std::string::npos;
    const int channels = palette ? 1 : (colour ? 3 : 1) + (alpha ? 1 : 0);
    const uint32_t maxValue = (1u << std::min(depth, 16)) - 1;
    auto wide = [&](uint32_t v) { return uint16_t(depth >= 8 ? v * (65535 / maxValue) : v); };

    std::vector<std::array<uint16_t, 4>> colours;
    std::istringstream plte(blockOf("PLTE"));
    for (std::string line; std::getline(plte, line);)
    {
        int r, g, b;
        if (std::sscanf(line.c_str(), " (%d,%d,%d)", &r, &g, &b) == 3)
            colours.push_back({uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257), 65535});
    }
    const std::string trns = blockOf("tRNS");
    std::array<long, 3> key = {-1, -1, -1};
    if (palette)
    {
        std::istringstream alphas(trns);
        int a;
        for (size_t i = 0; alphas >> a && i < colours.size(); ++i)
            colours[i][3] = uint16_t(a * 257);
    }
    else if (!trns.empty())
        key = colour ? std::array<long, 3>{number(trns, "red"), number(trns, "green"), number(trns, "blue")}
                     : std::array<long, 3>{number(trns, "gray"), number(trns, "gray"), number(trns, "gray")};

    const size_t pixelsAt = text.find("pixels hex");
    if (!out.width || !out.height || pixelsAt == std::string::npos)
        return false;
    std::string hex;
    for (size_t i = pixelsAt + 10; i < text.size() && text[i] != '}'; ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i])))
            hex += text[i];
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    const size_t rowBytes =
        depth < 8 ? (size_t(out.width) * depth + 7) / 8 : size_t(out.width) * channels * depth / 8;
    if (bytes.size() != rowBytes * out.height)
        return false;
    out.samples.assign(size_t(out.width) * out.height * 4, 0);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
        {
            const uint8_t* row = &bytes[y * rowBytes];
            std::array<uint32_t, 4> v = {};
            for (int c = 0; c < channels; ++c)
            {
                if (depth < 8)
                {
                    const size_t bit = size_t(x) * depth;
                    v[c] = (row[bit / 8] >> (8 - depth - bit % 8)) & maxValue;
                }
                else if (depth == 8)
                    v[c] = row[size_t(x) * channels + c];
                else
                    v[c] = row[(size_t(x) * channels + c) * 2] << 8 | row[(size_t(x) * channels + c) * 2 + 1];
            }
            uint16_t* rgba = &out.samples[(size_t(y) * out.width + x) * 4];
            if (palette)
            {
                const std::array<uint16_t, 4> c =
                    v[0] < colours.size() ? colours[v[0]] : std::array<uint16_t, 4>{0, 0, 0, 65535};
                std::copy(c.begin(), c.end(), rgba);
                continue;
            }
            const bool keyed = colour ? long(v[0]) == key[0] && long(v[1]) == key[1] && long(v[2]) == key[2]
                                      : long(v[0]) == key[0];
            for (int c = 0; c < 3; ++c)
                rgba[c] = wide(colour ? v[c] : v[0]);
            rgba[3] = alpha ? wide(v[channels - 1]) : keyed ? 0 : 65535;
        }
    return true;
}

TEST_F(FormatSuites, PngSuiteMatchesItsReferenceTexts)
{
    SUITE_OR_SKIP(folder, kGoSource, std::string(kGoImage) + "png/testdata/pngsuite/README");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() != ".png")
            continue;
        const std::filesystem::path sng = std::filesystem::path(entry.path()).replace_extension(".sng");
        std::ifstream in(sng);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        Rgba expected, decoded;
        ASSERT_TRUE(ReadSng(text, expected));
        ASSERT_TRUE(Decode(entry.path(), decoded));
        EXPECT_EQ(MaxDifference(decoded, expected), 0);
        ++files;
    }
    EXPECT_GE(files, 35);
}

// ---- files with reference PNGs -----------------------------------------------

struct Pair
{
    std::string file;
    std::string reference;
    int tolerance;           // in 8-bit levels, of any sample
    bool colourOnly = false; // the reference has no alpha where this decoder reads one
};

void ExpectPairs(const std::filesystem::path& folder, const std::vector<Pair>& pairs)
{
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.file);
        Rgba decoded, reference;
        ASSERT_TRUE(Decode(folder / p.reference, reference)) << p.reference;
        ASSERT_TRUE(Decode(folder / p.file, decoded));
        if (p.colourOnly)
            for (size_t i = 3; i < decoded.samples.size(); i += 4)
                decoded.samples[i] = reference.samples[i];
        const int difference = MaxDifference(decoded, reference);
        ASSERT_GE(difference, 0) << "size differs";
        EXPECT_LE(difference, p.tolerance * 257);
    }
}

// Go's own table of decodes against the pictures they were made from (the
// GIFs keep at most 256 or 32 colours, the JPEGs are lossy), with two
// differences kept:
// - chroma stored at half the luma's resolution is upsampled with libjpeg's
//   smoothing filter; the references replicate it, which differs at colour
//   edges (the libjpeg reading that replicates it is checked against them);
// - CMYK without a profile converts with the plain formula that subtracts K
//   (up to 63 levels from the reference).
TEST_F(FormatSuites, JpegAndGifSamplesMatchTheirReferences)
{
    SUITE_OR_SKIP(folder, kGoSource, std::string(kGoImage) + "testdata/video-001.png");
    ExpectPairs(folder,
                {
                    {"video-001.gif", "video-001.png", 64},
                    {"video-001.interlaced.gif", "video-001.png", 64},
                    {"video-001.5bpp.gif", "video-001.png", 128},
                    {"video-005.gray.gif", "video-005.gray.png", 64},
                    {"video-001.jpeg", "video-001.png", 8},
                    {"video-001.progressive.jpeg", "video-001.png", 8},
                    {"video-001.progressive.truncated.jpeg", "video-001.progressive.truncated.png", 8},
                    {"video-005.gray.jpeg", "video-005.gray.png", 8},
                    {"video-001.221212.jpeg", "video-001.221212.png", 32},
                    {"video-001.rgb.jpeg", "video-001.rgb.png", 96},
                    {"video-001.cmyk.jpeg", "video-001.cmyk.png", 63},
                });
    for (const char* name : {"video-001.221212", "video-001.rgb"})
    {
        SCOPED_TRACE(name);
        Rgba reference;
        ASSERT_TRUE(Decode(folder / (std::string(name) + ".png"), reference));
        std::ifstream in(folder / (std::string(name) + ".jpeg"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fmttest::RawImage replicated = fmttest::LibraryDecode(bytes, JCS_RGB, false);
        ASSERT_EQ(replicated.width, reference.width);
        int worst = 0;
        for (uint32_t y = 0; y < reference.height; ++y)
            for (uint32_t x = 0; x < reference.width; ++x)
                for (int c = 0; c < 3; ++c)
                    worst =
                        std::max(worst, std::abs(replicated.Row(y)[x * 3 + c] - reference.At(x, y)[c] / 257));
        EXPECT_LE(worst, 8);
    }
}

// Progressive files decode as their baseline twins do, and the files without
// a reference open.
TEST_F(FormatSuites, JpegAndGifSamplesWithoutReferencesAgree)
{
    SUITE_OR_SKIP(folder, kGoSource, std::string(kGoImage) + "testdata/video-001.png");
    std::vector<Pair> pairs;
    for (const char* ratio : {"410", "411", "420", "422", "440", "444"})
        pairs.push_back({std::string("video-001.q50.") + ratio + ".progressive.jpeg",
                         std::string("video-001.q50.") + ratio + ".jpeg", 0});
    pairs.push_back(
        {"video-001.separate.dc.progression.progressive.jpeg", "video-001.separate.dc.progression.jpeg", 0});
    pairs.push_back({"video-005.gray.q50.progressive.jpeg", "video-005.gray.q50.jpeg", 0});
    pairs.push_back({"video-005.gray.q50.2x2.progressive.jpeg", "video-005.gray.q50.2x2.jpeg", 0});
    ExpectPairs(folder, pairs);
    Rgba triangle;
    EXPECT_TRUE(Decode(folder / "triangle-001.gif", triangle));
}

// The lossy WebP references hold the decoded Y, Cb, Cr (and alpha) planes
// (4:2:0, laid out as Y above Cb beside Cr, then alpha); the decode must
// equal the alpha plane exactly and the colour planes converted to RGB
// within the rounding and chroma smoothing of the conversion.
TEST_F(FormatSuites, LossyWebPMatchesItsReferencePlanes)
{
    SUITE_OR_SKIP(folder, kXImage, std::string(kXImageData) + "video-001.png");
    struct Case
    {
        const char* file;
        const char* planes;
        bool alpha;
    };
    const Case cases[] = {
        {"blue-purple-pink.lossy.webp", "blue-purple-pink.lossy.webp.ycbcr.png", false},
        {"blue-purple-pink-large.no-filter.lossy.webp",
         "blue-purple-pink-large.no-filter.lossy.webp.ycbcr.png", false},
        {"blue-purple-pink-large.simple-filter.lossy.webp",
         "blue-purple-pink-large.simple-filter.lossy.webp.ycbcr.png", false},
        {"blue-purple-pink-large.normal-filter.lossy.webp",
         "blue-purple-pink-large.normal-filter.lossy.webp.ycbcr.png", false},
        {"video-001.lossy.webp", "video-001.lossy.webp.ycbcr.png", false},
        {"yellow_rose.lossy.webp", "yellow_rose.lossy.webp.ycbcr.png", false},
        {"yellow_rose.lossy-with-alpha.webp", "yellow_rose.lossy-with-alpha.webp.nycbcra.png", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Rgba decoded, planes;
        ASSERT_TRUE(Decode(folder / c.file, decoded));
        ASSERT_TRUE(Decode(folder / c.planes, planes));
        const uint32_t w = decoded.width, h = decoded.height, w2 = (w + 1) / 2, h2 = (h + 1) / 2;
        ASSERT_EQ(planes.width, 2 * w2);
        ASSERT_EQ(planes.height, h + h2 + (c.alpha ? h : 0));
        auto plane = [&](uint32_t x, uint32_t y) { return planes.At(x, y)[0] / 257.0; };
        double squares = 0;
        int alphaDifferences = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // BT.601 with studio range, as VP8 stores it.
                const double luma = 1.164 * (plane(x, y) - 16);
                const double cb = plane(x / 2, h + y / 2) - 128, cr = plane(w2 + x / 2, h + y / 2) - 128;
                const double rgb[3] = {luma + 1.596 * cr, luma - 0.813 * cr - 0.391 * cb, luma + 2.018 * cb};
                for (int s = 0; s < 3; ++s)
                {
                    const double d = decoded.At(x, y)[s] / 257.0 - std::clamp(rgb[s], 0.0, 255.0);
                    squares += d * d;
                }
                const int alpha = c.alpha ? int(plane(x, h + h2 + y)) : 255;
                alphaDifferences += decoded.At(x, y)[3] / 257 != alpha;
            }
        const double psnr = 10 * std::log10(255.0 * 255.0 * 3 * w * h / std::max(squares, 1e-9));
        EXPECT_GE(psnr, 38.0);
        EXPECT_EQ(alphaDifferences, 0);
    }
}

// TIFF, BMP and lossless WebP decode exactly as their references, except:
// - a palette of 256 colours stands for the paletted TIFF's original;
// - a 32-bit BMP with a 40-byte header whose fourth bytes are not all 0
//   reads them as alpha, which the reference ignores;
// - version 4 and 5 BMP headers are refused by name.
TEST_F(FormatSuites, WebPTiffAndBmpSamplesMatchTheirReferences)
{
    SUITE_OR_SKIP(folder, kXImage, std::string(kXImageData) + "video-001.png");
    ExpectPairs(folder, {
                            {"video-001.tiff", "video-001.png", 0},
                            {"video-001-strip-64.tiff", "video-001.png", 0},
                            {"video-001-tile-64x64.tiff", "video-001.png", 0},
                            {"video-001-16bit.tiff", "video-001.png", 0},
                            {"video-001-uncompressed.tiff", "video-001.png", 0},
                            {"video-001-paletted.tiff", "video-001.png", 64},
                            {"video-001-gray.tiff", "video-001-gray-16bit.tiff", 0},
                            {"blue-purple-pink.lzwcompressed.tiff", "blue-purple-pink.png", 0},
                            {"bw-uncompressed.tiff", "bw-gopher.png", 0},
                            {"bw-deflate.tiff", "bw-gopher.png", 0},
                            {"bw-packbits.tiff", "bw-gopher.png", 0},
                            {"bw-gopher_ccittGroup3.tiff", "bw-gopher.png", 0},
                            {"bw-gopher_ccittGroup4.tiff", "bw-gopher.png", 0},
                            {"video-001.bmp", "video-001.png", 0},
                            {"yellow_rose-small.bmp", "yellow_rose-small.png", 0, true},
                            {"blue-purple-pink.lossless.webp", "blue-purple-pink.png", 0},
                            {"blue-purple-pink-large.lossless.webp", "blue-purple-pink-large.png", 0},
                            {"gopher-doc.1bpp.lossless.webp", "gopher-doc.1bpp.png", 0},
                            {"gopher-doc.2bpp.lossless.webp", "gopher-doc.2bpp.png", 0},
                            {"gopher-doc.4bpp.lossless.webp", "gopher-doc.4bpp.png", 0},
                            {"gopher-doc.8bpp.lossless.webp", "gopher-doc.8bpp.png", 0},
                            {"tux.lossless.webp", "tux.png", 0},
                            {"yellow_rose.lossless.webp", "yellow_rose.png", 0},
                        });
    for (const char* name : {"no_rps.tiff", "no_compress.tiff"})
    {
        Rgba image;
        EXPECT_TRUE(Decode(folder / name, image)) << name;
    }
    for (const char* name : {"colormap.bmp", "yellow_rose-small-v5.bmp"})
    {
        SCOPED_TRACE(name);
        fmttest::MessageRecorder messages;
        Rgba image;
        EXPECT_FALSE(Decode(folder / name, image));
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_EQ(messages.errors[0],
                  (folder / name).string() + ": BMP files with a version 4 or 5 header are not supported");
    }
}

} // namespace
