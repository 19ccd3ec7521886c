// The first image of a GIF file through giflib: its size, palette and
// transparent colour from the blocks before it, then its colour indices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IxaFile;

struct GifFirstImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> palette; // R, G, B per colour: the image's own table, else the global one
    int transparentIndex = -1;    // from the graphic control block before the image; -1 for none
    // After DecodeGifIndices: width x height indices, and which rows hold data.
    std::unique_ptr<uint8_t[]> indices;
    std::vector<bool> rowRead;
};

enum class GifReadStatus
{
    kOk,
    kNotGif,    // no "GIF" signature
    kTruncated, // the file ends before the first image's data (or, decoding, before its end)
    kDamaged,   // GetError names what
};

class GifReader
{
public:
    // Reads file (not owned) from its present position.
    explicit GifReader(IxaFile* file);
    ~GifReader();
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    // Walks to the first image and reads its descriptor into image. An image
    // may not claim more pixels than its remaining bytes could encode.
    GifReadStatus ReadFirstImage(GifFirstImage& image);
    // Decodes the image's indices after ReadFirstImage, interlaced rows put
    // in place. kTruncated: the data ended early, the rows before stay read.
    // kDamaged: data that cannot be decoded, or no memory.
    GifReadStatus DecodeIndices(GifFirstImage& image);
    // The text for kDamaged.
    const std::string& GetError() const { return m_error; }

private:
    GifReadStatus Damaged(const char* text);

    struct Library; // giflib's handle and the stream it reads
    std::unique_ptr<Library> m_library;
    std::string m_error;
};
