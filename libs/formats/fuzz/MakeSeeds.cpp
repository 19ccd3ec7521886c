// Writes small valid files of every layout the decoders read into a folder,
// as the starting corpus of the fuzz targets: fuzz_make_seeds FOLDER. The
// files use each format's features past its header (interlacing,
// progression, palettes, tiles, compressions, animation, layers, colour
// filter arrays), so that mutations start deep inside the decoders. They are
// made with the writers of the codec tests.
#include "formats/BmpCodec.h"
#include "formats/TgaCodec.h"

#include "CodecTestUtil.h"
#include "DngFixtures.h"
#include "ExrFixtures.h"
#include "JpegFixtures.h"
#include "PngFixtures.h"
#include "PsdFixtures.h"
#include "TiffFixtures.h"
#include "WebPFixtures.h"

#include <gif_lib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using fmttest::RawImage;

// Collects finished seed files: the Add functions below build each file completely in memory and
// hand over its name and bytes, and main reads the count back at the end. A seed that cannot be
// made or stored does not stop the rest. It is left out of the count and the run goes on.
class SeedFolder
{
public:
    explicit SeedFolder(std::string dir) : m_dir(std::move(dir)) {}

    // Empty bytes are the sign of a failed builder, as when EncodeGif gives up, so they are
    // reported on stderr rather than stored as a zero-length seed. The folder has to exist
    // already, because fopen does not create directories.
    void Add(const std::string& name, const std::string& bytes)
    {
        if (bytes.empty())
        {
            std::fprintf(stderr, "seed %s could not be made\n", name.c_str());
            return;
        }
        if (FILE* f = std::fopen((m_dir + "/" + name).c_str(), "wb"))
        {
            // The comparison adds 1 for a complete write and 0 for a short one, so Written()
            // counts whole files.
            m_written += std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            std::fclose(f);
        }
    }
    const std::string& Dir() const { return m_dir; }
    int Written() const { return m_written; }

private:
    std::string m_dir;
    int m_written = 0;
};

// Copies each row's RowBytes() bytes into a vector of its own, the form in which MakePngFile and
// MakeTiffFile take their pixels.
std::vector<std::vector<uint8_t>> Rows(const RawImage& image)
{
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < image.height; ++y)
        rows.emplace_back(image.Row(y), image.Row(y) + image.RowBytes());
    return rows;
}

void AddJpegs(SeedFolder& seeds)
{
    // The height of 17 is not a multiple of the 8-pixel JPEG block (2 x 8 + 1), so the last row of
    // blocks is only partly covered by the image, whatever the sampling.
    const RawImage rgb = fmttest::SmoothImage(24, 17, 19);
    const RawImage grey = fmttest::SmoothImage(24, 17, 10);
    const RawImage cmyk = fmttest::SmoothImage(24, 17, 23);
    // Holds a copy of the options but only a pointer to the image. The options object can
    // therefore be altered after each push_back, while the three images must live until the loop
    // at the end has run.
    struct Case
    {
        const char* name;
        const RawImage* image;
        fmttest::JpegOptions options;
    };
    fmttest::JpegOptions o;
    std::vector<Case> cases;
    cases.push_back({"420", &rgb, o});
    o.lumaH = 1, o.lumaV = 1;
    cases.push_back({"444", &rgb, o});
    // lumaV is still 1 from the case before, which makes this 2 x 1 sampling. The cases build on
    // one another until o is reset, so their order matters.
    o.lumaH = 2;
    cases.push_back({"422", &rgb, o});
    o = fmttest::JpegOptions();
    o.progressive = true;
    cases.push_back({"progressive", &rgb, o});
    o = fmttest::JpegOptions();
    o.restartRows = 1;
    cases.push_back({"restart", &rgb, o});
    o = fmttest::JpegOptions();
    o.input = JCS_GRAYSCALE;
    o.lumaH = o.lumaV = 1;
    cases.push_back({"grey", &grey, o});
    // Keeps the grey input and 1 x 1 sampling set just above; only the progressive flag is new.
    o.progressive = true;
    cases.push_back({"grey_progressive", &grey, o});
    o = fmttest::JpegOptions();
    o.input = JCS_CMYK;
    o.lumaH = o.lumaV = 1;
    // JFIF covers grey and YCbCr images only, so its marker is left out of the four-channel files.
    // The setting also holds for the ycck case that follows.
    o.jfif = false;
    cases.push_back({"cmyk", &cmyk, o});
    o.stored = JCS_YCCK;
    cases.push_back({"ycck", &cmyk, o});
    o = fmttest::JpegOptions();
    // The length 14 is given because the literal contains a zero byte: 12 bytes of name with its
    // terminator, then the two bytes for chunk 1 of 1. Without it the string would end after
    // "ICC_PROFILE". The 64 letters after it are filler, not a real profile.
    o.markers = {{JPEG_APP0 + 2, std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(64, 'p')}};
    cases.push_back({"icc", &rgb, o});
    for (const Case& c : cases)
        seeds.Add(std::string("jpg_") + c.name + ".jpg", fmttest::MakeJpegFile(*c.image, c.options));
}

void AddPngs(SeedFolder& seeds)
{
    using O = fmttest::PngOptions;
    struct Case
    {
        const char* name;
        // Samples per pixel, which must agree with colorType (1 for grey and palette, 2 for grey
        // with alpha, 3 for RGB, 4 for RGBA), since the row size is computed from it.
        int channels;
        O options;
    };
    // Between them the cases cover the five PNG colour types, with bit depths from 1 to 16. The
    // last one gives alpha for three palette entries only; PNG treats the entries after those as
    // opaque.
    const Case cases[] = {
        {"grey1", 1, {.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 1}},
        {"grey2_key", 1, {.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 2, .transparentKey = 1}},
        {"grey4_adam7", 1, {.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 4, .interlaced = true}},
        {"grey8_key", 1, {.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 8, .transparentKey = 40}},
        {"grey16_adam7", 1, {.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 16, .interlaced = true}},
        {"rgb8_adam7", 3, {.colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 8, .interlaced = true}},
        {"rgb8_key", 3, {.colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 8, .transparentKey = 7}},
        {"rgb16", 3, {.colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 16}},
        {"greya8", 2, {.colorType = PNG_COLOR_TYPE_GRAY_ALPHA, .bitDepth = 8}},
        {"greya16_adam7", 2, {.colorType = PNG_COLOR_TYPE_GRAY_ALPHA, .bitDepth = 16, .interlaced = true}},
        {"rgba8", 4, {.colorType = PNG_COLOR_TYPE_RGB_ALPHA, .bitDepth = 8}},
        {"rgba16_adam7", 4, {.colorType = PNG_COLOR_TYPE_RGB_ALPHA, .bitDepth = 16, .interlaced = true}},
        {"palette2", 1, {.colorType = PNG_COLOR_TYPE_PALETTE, .bitDepth = 2}},
        {"palette8_trns",
         1,
         {.colorType = PNG_COLOR_TYPE_PALETTE,
          .bitDepth = 8,
          .interlaced = true,
          .transparency = {0, 64, 128}}},
    };
    // At 13 pixels the rows of the shallow depths end inside a byte, so they carry padding bits.
    // Both sides exceed 8, so interlaced files go past a single 8 x 8 Adam7 cell.
    const uint32_t width = 13, height = 9;
    for (const Case& c : cases)
    {
        O o = c.options;
        o.phys = true;
        o.physX = o.physY = 11811;
        // A palette file gets one entry for every value a pixel can take, 4 at depth 2 and 256 at
        // depth 8, so no index in the noise falls outside the table. The colour values wrap at
        // 256.
        if (o.colorType == PNG_COLOR_TYPE_PALETTE)
            for (int i = 0; i < (1 << o.bitDepth); ++i)
                o.palette.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
        // Bits rounded up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, and 13
        // RGBA pixels of 16 bits take 104.
        const size_t rowBytes = (size_t(width) * o.bitDepth * c.channels + 7) / 8;
        // The noise is made as an 8-bit grey image whose width is the row size in bytes, so one
        // routine fills rows of any depth and channel count.
        const RawImage noise = fmttest::PatternImage(uint32_t(rowBytes), height, PF_Gray8, o.bitDepth);
        seeds.Add(std::string("png_") + c.name + ".png", fmttest::MakePngFile(width, height, Rows(noise), o));
    }
}

void AddTiffs(SeedFolder& seeds)
{
    using O = fmttest::TiffOptions;
    struct Case
    {
        const char* name;
        O options;
    };
    // 768 values, the size of a TIFF colour map for 8-bit indices: 256 reds, then the greens, then
    // the blues. Products above 65535 wrap, so entry 676 (65572) becomes 36.
    std::vector<uint16_t> palette;
    for (int i = 0; i < 3 * 256; ++i)
        palette.push_back(uint16_t(i * 97));
    // Fields that a case does not name keep the defaults of TiffOptions, so changing those
    // defaults changes these seeds as well.
    const Case cases[] = {
        {"rgb_lzw", {.compression = COMPRESSION_LZW}},
        {"rgb_deflate_tiled", {.compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true}},
        {"rgb_planar_packbits", {.compression = COMPRESSION_PACKBITS, .planar = true}},
        {"rgba16", {.samplesPerPixel = 4, .bitsPerSample = 16, .extraSamples = {EXTRASAMPLE_UNASSALPHA}}},
        {"rgb_two_extra", {.samplesPerPixel = 5, .extraSamples = {0, 0}, .compression = COMPRESSION_LZW}},
        {"grey1_white",
         {.photometric = PHOTOMETRIC_MINISWHITE,
          .samplesPerPixel = 1,
          .bitsPerSample = 1,
          .compression = COMPRESSION_CCITTFAX4}},
        {"grey4", {.photometric = PHOTOMETRIC_MINISBLACK, .samplesPerPixel = 1, .bitsPerSample = 4}},
        {"greya16",
         {.photometric = PHOTOMETRIC_MINISBLACK,
          .samplesPerPixel = 2,
          .bitsPerSample = 16,
          .extraSamples = {EXTRASAMPLE_ASSOCALPHA},
          .compression = COMPRESSION_ADOBE_DEFLATE}},
        {"cmyk",
         {.photometric = PHOTOMETRIC_SEPARATED, .samplesPerPixel = 4, .compression = COMPRESSION_LZW}},
        {"lab16", {.photometric = PHOTOMETRIC_CIELAB, .bitsPerSample = 16}},
        {"ycbcr_jpeg", {.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG}},
        {"palette",
         {.photometric = PHOTOMETRIC_PALETTE,
          .samplesPerPixel = 1,
          .compression = COMPRESSION_LZW,
          .colorMap = palette}},
    };
    const uint32_t width = 24, height = 20;
    for (const Case& c : cases)
    {
        const O& o = c.options;
        // Size of a row with its samples interleaved, rounded up to bytes: 24 pixels of 1 bit take
        // 3 bytes, 24 pixels of four 16-bit samples take 192.
        const size_t rowBytes = (size_t(width) * o.bitsPerSample * o.samplesPerPixel + 7) / 8;
        // The YCbCr case takes a smooth picture in real pixels, 24 wide, and ignores rowBytes. The
        // others take pattern bytes, with the row size in bytes passed as the width.
        const RawImage rows =
            o.photometric == PHOTOMETRIC_YCBCR
                ? fmttest::SmoothImage(width, height, 19)
                : fmttest::PatternImage(uint32_t(rowBytes), height, PF_Gray8, o.bitsPerSample);
        seeds.Add(std::string("tif_") + c.name + ".tif", fmttest::MakeTiffFile(width, height, Rows(rows), o));
    }
}

void AddBmpsAndTgas(SeedFolder& seeds)
{
    // These are the formats that BmpEncoder accepts. An encoder that refuses an image simply
    // yields no seed here, without a message.
    for (int format : {10, 20, 21, 22})
    {
        // Five pixels of 1 or 3 bytes make rows of 5 or 15 bytes, which BMP pads to 8 or 16, so
        // the padding is exercised too.
        const RawImage image = fmttest::PatternImage(5, 3, format);
        const hv::ImageInfo info = fmttest::InfoFor(image);
        std::string bytes;
        BmpEncoder bmp;
        if (fmttest::EncodeImage(bmp, info, image, bytes))
            seeds.Add("bmp_" + std::to_string(format) + ".bmp", bytes);
        TgaEncoder tga;
        if (fmttest::EncodeImage(tga, info, image, bytes))
            seeds.Add("tga_" + std::to_string(format) + ".tga", bytes);
    }
    // Run-length files, which the encoders do not write.
    const uint8_t rle8[] = {'B', 'M', 62, 4, 0,   0,   0,   0, 0, 0, 54, 4, 0, 0, 40, 0, 0, 0,
                            3,   0,   0,  0, 2,   0,   0,   0, 1, 0, 8,  0, 1, 0, 0,  0, 8, 0,
                            0,   0,   0,  0, 0,   0,   0,   0, 0, 0, 2,  0, 0, 0, 0,  0, 0, 0,
                            0,   0,   0,  0, 255, 255, 255, 0, 3, 1, 0,  0, 2, 0, 0,  1};
    // The size is passed because the data contains zero bytes, at which a plain C string would
    // end.
    seeds.Add("bmp_rle8.bmp", std::string(reinterpret_cast<const char*>(rle8), sizeof rle8));
    const uint8_t rleTga[] = {0,    0, 10, 0, 0,    0, 0, 0, 0, 0, 0, 0, 4, 0, 2,  0,  24, 0x20,
                              0x83, 1, 2,  3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    seeds.Add("tga_rle.tga", std::string(reinterpret_cast<const char*>(rleTga), sizeof rleTga));
}

// GIFs through giflib's own encoder, so that the data holds real LZW codes.
struct GifSpec
{
    int width = 19, height = 11;
    // Has to be a power of two no greater than 256, since GifMakeMapObject returns null for other
    // counts.
    int colours = 16;
    int frames = 1;
    bool interlaced = false;
    bool localTable = false;
    // Index of the transparent colour. -1 means none, which is also giflib's own value for it.
    int transparent = -1;
    bool comment = false;
};

// Output callback of giflib. UserData is the string given to EGifOpen, and returning n reports
// that all bytes were taken.
int WriteToString(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
    return n;
}

// Writes in the order GIF requires: screen descriptor, loop extension and comment, then for each
// frame its control block, descriptor and rows. The flag ok is carried through, so after a failure
// the remaining writes are skipped but the colour map and the GIF handle are still released.
// Returns an empty string on failure, which SeedFolder::Add reports.
std::string EncodeGif(const GifSpec& spec)
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToString, &error);
    if (!gif)
        return {};
    std::vector<GifColorType> colours(size_t(spec.colours));
    for (int i = 0; i < spec.colours; ++i)
        colours[size_t(i)] = {GifByteType(i * 37), GifByteType(255 - i * 11), GifByteType(i * 5)};
    ColorMapObject* map = GifMakeMapObject(spec.colours, colours.data());
    // Must come before the screen descriptor, because that call writes the version stamp; the
    // extensions used below belong to GIF89a.
    EGifSetGifVersion(gif, true);
    // The colour table goes either here, shared by the frames, or with each image descriptor when
    // localTable is set.
    bool ok =
        EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, spec.localTable ? nullptr : map) == GIF_OK;
    if (ok && spec.frames > 1)
    {
        // Spelled out as characters so that sizeof gives exactly 11, with no terminating zero in
        // the block.
        const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType count[] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof count, count) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    if (ok && spec.comment)
        ok = EGifPutComment(gif, "seed") == GIF_OK;
    std::vector<GifPixelType> row(size_t(spec.width));
    for (int frame = 0; ok && frame < spec.frames; ++frame)
    {
        // A control block applies to the image that follows it, so it is written before the
        // descriptor. An animation without a transparent colour passes -1 on, and giflib then
        // leaves the transparency flag clear.
        if (spec.transparent >= 0 || spec.frames > 1)
        {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSE_BACKGROUND;
            control.DelayTime = 5;
            control.TransparentColor = spec.transparent;
            GifByteType block[4];
            const size_t length = EGifGCBToExtension(&control, block);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, spec.width, spec.height, spec.interlaced,
                                    spec.localTable ? map : nullptr) == GIF_OK;
        // Interlaced images are sent in pass order; the pattern does not mind.
        for (int y = 0; ok && y < spec.height; ++y)
        {
            // Gives runs of three equal pixels that change from row to row and frame to frame; x =
            // 7, y = 2, frame = 1 gives 2 ^ 3 = 1. The remainder keeps the index inside the colour
            // table, which matters most with two colours.
            for (int x = 0; x < spec.width; ++x)
                row[size_t(x)] = GifPixelType(((x / 3) ^ (y + frame)) % spec.colours);
            ok = EGifPutLine(gif, row.data(), spec.width) == GIF_OK;
        }
    }
    // giflib made its own copies of the map when the descriptors were written, so this one is
    // freed here in every case.
    GifFreeMapObject(map);
    // The close stands on the left of && so that it runs even after an earlier failure; it frees
    // the handle and writes the trailer. A failed close also discards the result.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? out : std::string();
}

void AddGifs(SeedFolder& seeds)
{
    GifSpec s;
    seeds.Add("gif_plain.gif", EncodeGif(s));
    s.interlaced = true;
    s.transparent = 3;
    seeds.Add("gif_interlaced_transparent.gif", EncodeGif(s));
    // Starts again from the defaults, so that interlacing and transparency do not carry over into
    // the animation.
    s = GifSpec();
    s.frames = 3;
    s.localTable = true;
    s.comment = true;
    s.colours = 256;
    seeds.Add("gif_animation.gif", EncodeGif(s));
    s = GifSpec();
    s.colours = 2;
    s.width = 64;
    s.height = 3;
    seeds.Add("gif_two_colours.gif", EncodeGif(s));
}

// Fills four bytes per pixel, the fourth being alpha: 0xFF throughout when alpha is false,
// otherwise patterned like the colours. Colour bytes do not depend on the flag. For x = 2, y = 1,
// s = 1 the value is 23 * 2 + 3 * 3 = 55; larger sums wrap at 256.
fmttest::BgraPicture Picture(uint32_t width, uint32_t height, bool alpha)
{
    fmttest::BgraPicture p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t s = 0; s < 4; ++s)
                p.bgra.push_back(s == 3 && !alpha ? 0xFF : uint8_t((x * 9 + y * 5) * (s + 1) + (x ^ y) * 3));
    return p;
}

void AddWebPs(SeedFolder& seeds)
{
    // The sides are odd, so the half-size chroma planes of lossy WebP round up, 21 x 13 to 11 x 7.
    // Both pictures share one size and can serve as frames of the same animation.
    const fmttest::BgraPicture opaque = Picture(21, 13, false), clear = Picture(21, 13, true);
    seeds.Add("webp_lossless.webp", fmttest::EncodeLosslessWebP(opaque));
    seeds.Add("webp_lossless_alpha.webp", fmttest::EncodeLosslessWebP(clear));
    seeds.Add("webp_lossy.webp", fmttest::EncodeLossyWebP(opaque, 60));
    seeds.Add("webp_lossy_alpha.webp", fmttest::EncodeLossyWebP(clear, 60));
    // Chunk names are four characters long, hence the space in "XMP ". The EXIF text gives its
    // length, 10, because it contains zero bytes.
    seeds.Add("webp_chunks.webp", fmttest::AddWebPChunks(fmttest::EncodeLossyWebP(opaque, 40),
                                                         {{"ICCP", std::string(48, 'i')},
                                                          {"EXIF", std::string("II*\0\x08\0\0\0\0\0", 10)},
                                                          {"XMP ", "<x:xmpmeta/>"}}));
    seeds.Add("webp_animation.webp", fmttest::EncodeWebPAnimation({opaque, clear}));
}

void AddExrs(SeedFolder& seeds)
{
    // Box corners are inclusive, so the picture is 14 + 3 + 1 = 18 wide and 12 - 2 + 1 = 11 high.
    // Its corner lies away from the origin, with a negative x, so readers have to subtract the
    // offset.
    const fmttest::HalfPicture p =
        fmttest::MakeHalfPicture(Imath::Box2i(Imath::V2i(-3, 2), Imath::V2i(14, 12)));
    const std::pair<const char*, Imf::Compression> compressions[] = {
        {"none", Imf::NO_COMPRESSION},   {"rle", Imf::RLE_COMPRESSION},   {"zips", Imf::ZIPS_COMPRESSION},
        {"zip", Imf::ZIP_COMPRESSION},   {"piz", Imf::PIZ_COMPRESSION},   {"pxr24", Imf::PXR24_COMPRESSION},
        {"b44", Imf::B44_COMPRESSION},   {"b44a", Imf::B44A_COMPRESSION}, {"dwaa", Imf::DWAA_COMPRESSION},
        {"dwab", Imf::DWAB_COMPRESSION},
    };
    for (const auto& [name, compression] : compressions)
        seeds.Add(std::string("exr_") + name + ".exr", fmttest::WriteExr(p, compression));
    // WRITE_RGB stores the colour channels without alpha.
    seeds.Add("exr_rgb.exr", fmttest::WriteExr(p, Imf::ZIP_COMPRESSION, Imf::WRITE_RGB));
    seeds.Add("exr_tiled.exr", fmttest::WriteTiledExr(p, 8));
}

void AddPsds(SeedFolder& seeds)
{
    struct Case
    {
        const char* name;
        const char* map;
        size_t depth;
        int layers;
        // Must have at least three characters, since the third one selects the file extension
        // below.
        const char* magick;
    };
    const Case cases[] = {
        {"rgb8_layers", "RGB", 8, 2, "PSD"},
        {"rgba16", "RGBA", 16, 1, "PSD"},
        {"cmyk8", "CMYK", 8, 0, "PSD"},
        {"rgb8_psb", "RGB", 8, 1, "PSB"},
    };
    for (const Case& c : cases)
    {
        fmttest::PsdSpec spec;
        spec.width = 11;
        spec.height = 7;
        spec.map = c.map;
        spec.depth = c.depth;
        spec.layers = c.layers;
        spec.magick = c.magick;
        spec.xResolution = spec.yResolution = 300;
        // The third letter decides the extension: "PSB" gives .psb and "PSD" gives .psd.
        seeds.Add(std::string("psd_") + c.name + (c.magick[2] == 'B' ? ".psb" : ".psd"),
                  fmttest::WritePsd(spec, fmttest::PsdSamples(spec)));
    }
    seeds.Add("psd_raw_lab.psd", fmttest::MakeRawPsd(6, 5, 3, 9, 40));
}

// Runs last in main, so the other seeds are already stored if the system has no usable temporary
// folder and the call below throws.
void AddRaws(SeedFolder& seeds)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    fmttest::DngSpec spec;
    spec.width = 32;
    spec.height = 24;
    seeds.Add("raw_dng.dng", fmttest::WriteDng(spec, dir / "fuzz_seed_a.dng"));
    // The same spec is used again, so whatever is not set anew here carries over from the first
    // file.
    spec.orientation = 6;
    spec.width = 18;
    spec.height = 30;
    spec.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    seeds.Add("raw_dng_rotated.dng", fmttest::WriteDng(spec, dir / "fuzz_seed_b.dng"));
    // WriteDng was given these paths to work with, while the seeds themselves went to the seed
    // folder from the returned bytes, so the temporary files are no longer needed.
    std::filesystem::remove(dir / "fuzz_seed_a.dng");
    std::filesystem::remove(dir / "fuzz_seed_b.dng");
}

} // namespace

// Expects the folder as its single argument and answers 2 otherwise. Once the seeds have been
// attempted the exit status is 0 however many were stored; the printed count and the messages on
// stderr tell the difference.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    SeedFolder seeds(argv[1]);
    AddJpegs(seeds);
    AddPngs(seeds);
    AddTiffs(seeds);
    AddBmpsAndTgas(seeds);
    AddGifs(seeds);
    AddWebPs(seeds);
    AddExrs(seeds);
    AddPsds(seeds);
    AddRaws(seeds);
    std::printf("%d seeds in %s\n", seeds.Written(), seeds.Dir().c_str());
    return 0;
}
