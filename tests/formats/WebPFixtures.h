// WebP files for the decoder tests, written by libwebp's encoders and
// assembled with its multiplexer (ICC profile, Exif and XMP chunks).
#pragma once

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fmttest
{

// width x height pixels of B, G, R, A bytes.
struct BgraPicture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;
};

inline std::string TakeWebPBytes(uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return bytes;
}

// Lossless, keeping every pixel (also the colour under alpha 0); libwebp
// leaves the alpha flag off when every alpha is 0xFF.
inline std::string EncodeLosslessWebP(const BgraPicture& p)
{
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.exact = 1;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = static_cast<int>(p.width);
    picture.height = static_cast<int>(p.height);
    WebPPictureImportBGRA(&picture, p.bgra.data(), static_cast<int>(p.width * 4));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    std::string bytes =
        ok ? std::string(reinterpret_cast<const char*>(writer.mem), writer.size) : std::string();
    WebPMemoryWriterClear(&writer);
    return bytes;
}

// Lossy without alpha.
inline std::string EncodeLossyWebP(const BgraPicture& p, float quality)
{
    std::vector<uint8_t> bgr;
    for (size_t i = 0; i < p.bgra.size(); i += 4)
        bgr.insert(bgr.end(), p.bgra.begin() + static_cast<long>(i),
                   p.bgra.begin() + static_cast<long>(i) + 3);
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeBGR(bgr.data(), static_cast<int>(p.width), static_cast<int>(p.height),
                                      static_cast<int>(p.width * 3), quality, &out);
    return TakeWebPBytes(out, size);
}

// The image with the given chunks ("ICCP", "EXIF", "XMP "), as an extended file.
inline std::string AddWebPChunks(const std::string& image,
                                 const std::vector<std::pair<std::string, std::string>>& chunks)
{
    WebPMux* mux = WebPMuxNew();
    const WebPData bitstream = {reinterpret_cast<const uint8_t*>(image.data()), image.size()};
    WebPMuxSetImage(mux, &bitstream, 1);
    for (const auto& [name, payload] : chunks)
    {
        const WebPData data = {reinterpret_cast<const uint8_t*>(payload.data()), payload.size()};
        WebPMuxSetChunk(mux, name.c_str(), &data, 1);
    }
    WebPData assembled = {nullptr, 0};
    const WebPMuxError error = WebPMuxAssemble(mux, &assembled);
    WebPMuxDelete(mux);
    if (error != WEBP_MUX_OK)
        return std::string();
    std::string bytes(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

// An animation of the pictures (all of one size), one frame each.
inline std::string EncodeWebPAnimation(const std::vector<BgraPicture>& frames)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder =
        WebPAnimEncoderNew(static_cast<int>(frames[0].width), static_cast<int>(frames[0].height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const BgraPicture& frame : frames)
    {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = static_cast<int>(frame.width);
        picture.height = static_cast<int>(frame.height);
        WebPPictureImportBGRA(&picture, frame.bgra.data(), static_cast<int>(frame.width * 4));
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData assembled = {nullptr, 0};
    WebPAnimEncoderAssemble(encoder, &assembled);
    WebPAnimEncoderDelete(encoder);
    std::string bytes(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

} // namespace fmttest
