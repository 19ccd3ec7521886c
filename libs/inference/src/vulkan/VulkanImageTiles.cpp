/*
 * Runs image tiles through a network on the device, one row of tiles at a time. BeginRow stages
 * the source rows and records their upload, RunTile records cutting out a padded tile, running the
 * network and writing the result into an output band, and FinishRow downloads the band and copies
 * it to the caller. m_rows doubles as the open-row mark: BeginRow refuses while it is
 * non-negative, the other two refuse while it is negative. Work is only recorded until a Flush, so
 * device failures may surface there rather than in the call that caused them.
 */
#include "VulkanImageTiles.h"

#include <cstring>

namespace inference::vulkan
{

namespace
{

// 32-bit words needed for one row of byte samples, rounded up: 5 pixels of 3 samples are 15 bytes,
// hence 4 words.
size_t Words(int pixels, int samples)
{
    return (size_t(pixels) * size_t(samples) + 3) / 4;
}

bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

} // namespace

VulkanImageTileRunner::VulkanImageTileRunner(std::shared_ptr<Device> device, const VulkanNetwork& network,
                                             BufferPool& pool, int scale)
    : m_device(std::move(device)), m_network(network), m_buffers(*m_device, pool), m_recorder(*m_device),
      m_scale(scale)
{
}

bool VulkanImageTileRunner::Staging(std::unique_ptr<Buffer>& buffer, size_t bytes, MemoryKind kind,
                                    std::string* error)
{
    // A buffer that is large enough is reused, so it may be longer than the current row needs.
    // Growing drops the old contents, and a failed allocation leaves the pointer null.
    if (!buffer || buffer->Size() < bytes)
        buffer = m_device->CreateBuffer(bytes, kind, error);
    return buffer != nullptr;
}

bool VulkanImageTileRunner::BeginRow(const uint8_t* rows, int width, int height, int samples, int bandWidth,
                                     int bandHeight, std::string* error)
{
    if (m_rows >= 0)
        return Fail(error, "a tile row is still open");
    if (width <= 0 || height <= 0 || bandWidth <= 0 || bandHeight <= 0 || (samples != 3 && samples != 4))
        return Fail(error, "tile rows of " + std::to_string(width) + " x " + std::to_string(height) + " x " +
                               std::to_string(samples) + " samples cannot be processed");
    m_width = width;
    m_height = height;
    m_samples = samples;
    m_bandWidth = bandWidth;
    m_bandHeight = bandHeight;
    m_rowWords = Words(width, samples);
    m_bandWords = Words(bandWidth, samples);
    // The caller's rows are tightly packed, the device's rows start on whole words: 5 pixels of 3
    // samples take 15 bytes here and 16 there. Widening to size_t before multiplying keeps large
    // images from overflowing int.
    const size_t rowBytes = size_t(width) * size_t(samples), uploadBytes = m_rowWords * 4 * size_t(height);
    const size_t bandBytes = m_bandWords * 4 * size_t(bandHeight);
    if (!Staging(m_upload, uploadBytes, MemoryKind::Upload, error) ||
        !Staging(m_download, bandBytes, MemoryKind::Download, error))
        return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(m_upload->Mapped()) + size_t(y) * m_rowWords * 4,
                    rows + size_t(y) * rowBytes, rowBytes);
    if ((m_rows = m_buffers.Acquire(uploadBytes, error)) < 0 ||
        (m_band = m_buffers.Acquire(bandBytes, error)) < 0)
        return false;
    // Only recorded here: the staging bytes must stay unchanged until the batch has been flushed.
    m_recorder.Copy(*m_upload, 0, m_buffers.Get(m_rows), 0, uploadBytes);
    return true;
}

// Shapes are inferred once per padded tile size and then reused. A failure is not stored, so the
// same size is tried again next time.
const std::vector<Shape>* VulkanImageTileRunner::Shapes(int w, int h, std::string* error)
{
    const auto key = std::make_pair(w, h);
    auto found = m_shapes.find(key);
    if (found == m_shapes.end())
    {
        std::vector<Shape> shapes;
        if (!m_network.InferShapes(Shape{3, h, w}, shapes, error))
            return nullptr;
        const Shape& out = shapes[size_t(m_network.OutputBlob())];
        // More than three output channels are accepted. The comma after Fail turns its false into
        // the null pointer this method returns.
        if (out.w != w * m_scale || out.h != h * m_scale || out.c < 3)
            return Fail(error, "the network gives " + std::to_string(out.c) + " x " + std::to_string(out.h) +
                                   " x " + std::to_string(out.w) + " for a tile of " + std::to_string(h) +
                                   " x " + std::to_string(w) + ", not three channels enlarged by " +
                                   std::to_string(m_scale)),
                   nullptr;
        found = m_shapes.emplace(key, std::move(shapes)).first;
    }
    return &found->second;
}

// With submit false the tile is only recorded, so several tiles can share one batch; a recording
// failure then shows at a later Flush.
bool VulkanImageTileRunner::RunTile(const ImageTile& tile, bool submit, std::string* error)
{
    if (m_rows < 0)
        return Fail(error, "no tile row is open");
    const bool alpha = m_samples == 4;
    // Columns are output pixels: a tile 100 wide at scale 4 may supply up to 400 of them, and they
    // must end inside the band. With four samples the alpha rectangle must also contain the whole
    // unpadded tile.
    if (tile.width <= 0 || tile.height <= 0 || tile.pad < 0 || tile.columns <= 0 ||
        tile.columns > tile.width * m_scale || tile.bandX < 0 || tile.bandX + tile.columns > m_bandWidth ||
        tile.height * m_scale < m_bandHeight ||
        (alpha && (tile.alphaWidth <= 0 || tile.alphaHeight <= 0 || tile.alphaX > tile.x ||
                   tile.alphaY > tile.y || tile.alphaX + tile.alphaWidth < tile.x + tile.width ||
                   tile.alphaY + tile.alphaHeight < tile.y + tile.height)))
        return Fail(error, "the tile does not fit its row and band");
    // The padding is added on both sides: a width of 100 with pad 10 gives the network 120.
    const int netW = tile.width + 2 * tile.pad, netH = tile.height + 2 * tile.pad;
    const std::vector<Shape>* shapes = Shapes(netW, netH, error);
    if (!shapes)
        return false;
    const Shape netShape{3, netH, netW};
    // Without alpha a 1 x 1 blob stands in, because the dispatches below bind an alpha buffer in
    // either case.
    const Shape alphaShape{1, alpha ? tile.alphaHeight : 1, alpha ? tile.alphaWidth : 1};
    const Shape bigShape{1, alphaShape.h * m_scale, alphaShape.w * m_scale};
    const int net = m_buffers.Acquire(BlobBytes(netShape), error);
    // Not attempted when the first acquisition failed, so the single test of small covers both.
    const int small = net < 0 ? -1 : m_buffers.Acquire(BlobBytes(alphaShape), error);
    if (small < 0)
        return false;
    // Handed over as raw bytes for push constants, so the order and types of the fields are the
    // layout the shader reads. The origin can be negative: a tile at x 0 with pad 10 starts at
    // -10.
    struct
    {
        int rowsW, rowsH, rowsStride, netW, netH, originX, originY, samples, alphaX, alphaY, alphaW, alphaH;
    } pre{m_width,           m_height,  int(m_rowWords), netW,        netH,         tile.x - tile.pad,
          tile.y - tile.pad, m_samples, tile.alphaX,     tile.alphaY, alphaShape.w, alphaShape.h};
    m_recorder.Dispatch(ShaderId::TilePre,
                        {&m_buffers.Get(m_rows), &m_buffers.Get(net), &m_buffers.Get(small)}, pre,
                        uint32_t(netW), uint32_t(netH), 1);
    const int out = m_network.Record(m_recorder, m_buffers, net, *shapes, error);
    if (out < 0)
        return false;
    // Without alpha, or at scale 1, big and small are the same buffer, released once at the end.
    // Otherwise small is released right after the resize and big takes its place.
    int big = small;
    if (alpha && m_scale != 1)
    {
        if ((big = m_buffers.Acquire(BlobBytes(bigShape), error)) < 0)
            return false;
        struct
        {
            int inW, inH, outW, outH, groups;
            float x, y;
        } resize{alphaShape.w,
                 alphaShape.h,
                 bigShape.w,
                 bigShape.h,
                 1,
                 float(double(alphaShape.w) / bigShape.w),
                 float(double(alphaShape.h) / bigShape.h)};
        m_recorder.Dispatch(ShaderId::InterpBicubic, {&m_buffers.Get(small), &m_buffers.Get(big)}, resize,
                            uint32_t(bigShape.w), uint32_t(bigShape.h), 1);
        m_buffers.Release(small);
    }
    // The padding and the tile's offset within the alpha rectangle are scaled to output pixels
    // here; the earlier bounds check keeps those offsets from being negative.
    struct
    {
        int netW, border, bandH, bandStride, bandX, columns, samples, alphaW, alphaX, alphaY;
    } post{(*shapes)[size_t(m_network.OutputBlob())].w,
           tile.pad * m_scale,
           m_bandHeight,
           int(m_bandWords),
           tile.bandX,
           tile.columns,
           m_samples,
           alpha ? bigShape.w : 1,
           (tile.x - tile.alphaX) * m_scale,
           (tile.y - tile.alphaY) * m_scale};
    // Counts the words the tile touches, from the one holding its first byte to the one holding
    // its last. With bandX 5, 3 columns and 3 samples, bytes 15 to 23 lie in words 3 to 5: 6 - 3 =
    // 3. Neighbouring tiles can therefore share a word.
    const uint32_t words = uint32_t((size_t(tile.bandX + tile.columns) * size_t(m_samples) + 3) / 4 -
                                    size_t(tile.bandX) * size_t(m_samples) / 4);
    m_recorder.Dispatch(ShaderId::TilePost,
                        {&m_buffers.Get(out), &m_buffers.Get(big), &m_buffers.Get(m_band)}, post, words,
                        uint32_t(m_bandHeight), 1);
    // Releasing before the work has run is possible because each recorded step waits behind a
    // barrier on everything before it, so a later user of the buffer in this batch comes after
    // these reads.
    m_buffers.Release(out);
    m_buffers.Release(big);
    return !submit || m_recorder.Flush(error);
}

bool VulkanImageTileRunner::FinishRow(uint8_t* band, std::string* error)
{
    if (m_rows < 0)
        return Fail(error, "no tile row is open");
    const size_t bandBytes = m_bandWords * 4 * size_t(m_bandHeight);
    m_recorder.Copy(m_buffers.Get(m_band), 0, *m_download, 0, bandBytes);
    // The row is closed before the flush, so even when the flush fails BeginRow can open a new
    // one.
    m_buffers.Release(m_rows);
    m_buffers.Release(m_band);
    m_rows = m_band = -1;
    if (!m_recorder.Flush(error))
        return false;
    const size_t rowBytes = size_t(m_bandWidth) * size_t(m_samples);
    // The download holds the band only once the flush has succeeded. Copying row by row drops the
    // padding that fills each device row up to a whole word.
    for (int y = 0; y < m_bandHeight; ++y)
        std::memcpy(band + size_t(y) * rowBytes,
                    static_cast<const uint8_t*>(m_download->Mapped()) + size_t(y) * m_bandWords * 4,
                    rowBytes);
    return true;
}

} // namespace inference::vulkan
