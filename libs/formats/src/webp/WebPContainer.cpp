// The WebP container read through libwebp's demultiplexer, and the still-image decode.
#include "webp/WebPContainer.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

namespace
{

// Wraps two separate uses of libwebp over the same bytes in memory. ReadWebPContainer opens a
// demultiplexer, held by a smart pointer so that every return releases it, and copies out the
// canvas size, flags and profile. DecodeWebPRows needs no demultiplexer and writes pixels straight
// into the caller's buffer; its alpha argument selects the byte layout.
struct DemuxDeleter
{
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

} // namespace

bool ReadWebPContainer(const uint8_t* data, size_t size, WebPContainer& container)
{
    // Resets the result first, so a refused file leaves defaults rather than values from an
    // earlier call.
    container = WebPContainer();
    const WebPData whole = {data, size};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
    if (!demux)
        return false;
    container.width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    container.height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    container.alpha = (flags & ALPHA_FLAG) != 0;
    container.animated = (flags & ANIMATION_FLAG) != 0;
    if (flags & ICCP_FLAG)
    {
        WebPChunkIterator chunk;
        // Chunk numbers start at 1. The bytes are copied before the iterator is released, and a
        // flag without a matching chunk just leaves the profile empty.
        if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk))
        {
            container.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    return true;
}

bool DecodeWebPRows(const uint8_t* data, size_t size, bool alpha, uint8_t* rows, uint64_t bytes,
                    uint32_t stride)
{
    // Both values are narrowed below, so those that do not fit size_t or int are refused before
    // the casts.
    if (bytes > SIZE_MAX || stride > INT32_MAX)
        return false;
    const auto length = static_cast<size_t>(bytes);
    const int rowStride = static_cast<int>(stride);
    // libwebp checks that height x stride fits the buffer and that the image
    // has the canvas size.
    const uint8_t* done = alpha ? WebPDecodeBGRAInto(data, size, rows, length, rowStride)
                                : WebPDecodeBGRInto(data, size, rows, length, rowStride);
    return done != nullptr;
}
