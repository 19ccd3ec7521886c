// Writes small valid files of every layout the decoders read into a folder,
// as the starting corpus of the fuzz targets: fuzz_make_seeds FOLDER.
#include "formats/BmpCodec.h"
#include "formats/JpgCodec.h"
#include "formats/PngCodec.h"
#include "formats/SaveFormatSettings.h"
#include "formats/TgaCodec.h"
#include "formats/TifCodec.h"
#include "tessary/wxIxaFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

bool Write(FormatEncoder* encoder, const std::string& path, uint32_t width, uint32_t height,
           PixelFormat format)
{
    std::unique_ptr<FormatEncoder> owned(encoder);
    hv::ImageInfo info;
    info.Init(width, height, format, 72, 72);
    IxaFile* file = wxIxaFile::Open(path.c_str(), IxaFile::kCreated);
    if (!file || !owned->Open(file, info, 1, 1))
    {
        owned->Close(true);
        return false;
    }
    ImageLine line(width, format);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y)
    {
        for (uint64_t i = 0; i < line.GetByteWidth(); ++i)
            line.GetData()[i] = uint8_t(i * 7 + y * 13);
        ok = owned->WriteLine(line);
    }
    owned->Close(true);
    return ok;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int written = 0;
    for (int format : {10, 19, 23})
        written += Write(new JpgEncoder(), dir + "/jpg_" + std::to_string(format) + ".jpg", 17, 9, format);
    for (int format : {10, 11, 12, 13, 19, 22, 25, 27})
        written += Write(new PngEncoder(), dir + "/png_" + std::to_string(format) + ".png", 9, 5, format);
    for (int compression :
         {kTiffCompressionNone, kTiffCompressionLzw, kTiffCompressionZip, kTiffCompressionJpeg})
    {
        SaveFormatSettings s = GetSaveFormatSettings();
        s.tiffCompression = compression;
        SetSaveFormatSettings(s);
        for (int format : {10, 19, 22, 24, 23})
            written +=
                Write(new TifEncoder(),
                      dir + "/tif_" + std::to_string(compression) + "_" + std::to_string(format) + ".tif", 9,
                      8, format);
    }
    for (int format : {10, 20, 21, 22})
    {
        written += Write(new BmpEncoder(), dir + "/bmp_" + std::to_string(format) + ".bmp", 5, 3, format);
        written += Write(new TgaEncoder(), dir + "/tga_" + std::to_string(format) + ".tga", 5, 3, format);
    }
    // Run-length files, which the encoders do not write.
    WriteBytes(dir + "/rle8.bmp",
               {'B', 'M', 62, 4, 0, 0, 0, 0, 0, 0, 54,  4,   0,   0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0,
                0,   0,   1,  0, 8, 0, 1, 0, 0, 0, 8,   0,   0,   0, 0,  0, 0, 0, 0, 0, 0, 0, 2, 0,
                0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 3,  1, 0, 0, 2, 0, 0, 1});
    WriteBytes(dir + "/rle.tga", {0,    0, 10, 0, 0,    0, 0, 0, 0, 0, 0, 0, 4, 0, 2,  0,  24, 0x20,
                                  0x83, 1, 2,  3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::printf("%d seeds in %s\n", written + 2, dir.c_str());
    return 0;
}
