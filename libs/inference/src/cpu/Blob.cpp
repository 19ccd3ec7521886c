// Framed buffers, their pool and the per-run accounting.
#include "Blob.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace inference::cpu
{

namespace
{

constexpr size_t kAlignment = 64;

ptrdiff_t RoundUp16(ptrdiff_t n)
{
    return (n + 15) & ~ptrdiff_t(15);
}

// Only the frame: interiors are written by the layer that makes the blob.
void ZeroFrame(const Buffer& buffer)
{
    const Shape& s = buffer.shape;
    const size_t stride = size_t(buffer.rowStride);
    for (int c = 0; c < s.c; ++c)
    {
        float* plane = buffer.base + size_t(c) * buffer.planeFloats;
        std::memset(plane, 0, stride * sizeof(float));
        for (int y = 0; y < s.h; ++y)
        {
            float* row = plane + (size_t(y) + 1) * stride;
            std::memset(row, 0, size_t(kRowLead) * sizeof(float));
            std::memset(row + kRowLead + s.w, 0, (stride - size_t(kRowLead) - size_t(s.w)) * sizeof(float));
        }
        std::memset(plane + (size_t(s.h) + 1) * stride, 0, stride * sizeof(float));
    }
}

} // namespace

ptrdiff_t RowStride(int w)
{
    // lead, interior rounded to whole vectors, then one vector of slack so the
    // rightmost tap of the last vector stays in the row
    return kRowLead + RoundUp16(w) + 16;
}

size_t PlaneFloats(int w, int h)
{
    return size_t(RowStride(w)) * (size_t(h) + 2);
}

size_t BufferBytes(const Shape& shape)
{
    if (shape.c <= 0 || shape.h <= 0 || shape.w <= 0)
        return 0;
    const size_t limit = std::numeric_limits<size_t>::max() / 8;
    const size_t plane = PlaneFloats(shape.w, shape.h);
    if (plane > limit / sizeof(float) / size_t(shape.c))
        return 0;
    return plane * sizeof(float) * size_t(shape.c);
}

bool BlobView::WholeBuffer() const
{
    return owners.size() == 1 && int(planes.size()) == owners[0]->shape.c && planes[0] == owners[0]->Plane(0);
}

void BufferPool::Free(const std::vector<Buffer*>& buffers)
{
    for (Buffer* buffer : buffers)
    {
        std::free(buffer->base);
        delete buffer;
    }
}

BufferPool::~BufferPool()
{
    Free(m_idle);
}

Buffer* BufferPool::Take(const Shape& shape, bool& fresh)
{
    fresh = false;
    std::vector<Buffer*> unused;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_idle.size(); ++i)
            if (m_idle[i]->shape == shape)
            {
                Buffer* found = m_idle[i];
                m_idle[i] = m_idle.back();
                m_idle.pop_back();
                return found;
            }
        // A shape not seen before: a network has moved on to another scale,
        // and the idle buffers of the last one would only add to the peak.
        unused.swap(m_idle);
    }
    Free(unused);
    const size_t bytes = BufferBytes(shape);
    if (bytes == 0)
        throw std::bad_alloc();
    auto buffer = std::make_unique<Buffer>();
    buffer->shape = shape;
    buffer->rowStride = RowStride(shape.w);
    buffer->planeFloats = PlaneFloats(shape.w, shape.h);
    buffer->bytes = bytes;
    buffer->base =
        static_cast<float*>(std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) & ~(kAlignment - 1)));
    if (!buffer->base)
        throw std::bad_alloc();
    fresh = true;
    return buffer.release();
}

void BufferPool::Give(Buffer* buffer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_idle.push_back(buffer);
}

size_t BufferPool::IdleBytes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t total = 0;
    for (const Buffer* buffer : m_idle)
        total += buffer->bytes;
    return total;
}

struct ArenaReturn
{
    BlobArena* arena;
    void operator()(Buffer* buffer) const { arena->Return(buffer); }
};

BlobView BlobArena::Make(const Shape& shape)
{
    bool fresh = false;
    Buffer* buffer = m_pool.Take(shape, fresh);
    m_live += buffer->bytes;
    m_peak = std::max(m_peak, m_live);
    // should the control block fail, the deleter has given the buffer back
    std::shared_ptr<Buffer> owner(buffer, ArenaReturn{this});
    if (fresh)
        ZeroFrame(*buffer);
    BlobView view;
    view.shape = shape;
    view.rowStride = buffer->rowStride;
    view.planes.resize(size_t(shape.c));
    for (int c = 0; c < shape.c; ++c)
        view.planes[size_t(c)] = buffer->Plane(c);
    view.owners.push_back(std::move(owner));
    return view;
}

void BlobArena::Return(Buffer* buffer)
{
    m_live -= buffer->bytes;
    m_pool.Give(buffer);
}

} // namespace inference::cpu
