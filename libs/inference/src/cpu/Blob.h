// Blob memory of the processor back end. A buffer holds c planes, each with a
// zeroed frame around its h x w interior: one row above and below, and at
// least one column either side (rows start 16 floats before the interior so
// that interior rows are 64-byte aligned, and end with a full vector of
// slack). The 3x3 kernels read the frame instead of testing edges; every layer
// writes interiors only, so the frame stays zero, also when the buffer is
// used again.
//
// A blob is a view: one plane pointer per channel plus the buffers that own
// them, so a concatenation or a split is made without copying.
#pragma once

#include "Shapes.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace inference::cpu
{

using Shape = detail::Shape;

// Floats from the start of a row to its interior, and per row and plane.
constexpr ptrdiff_t kRowLead = 16;
ptrdiff_t RowStride(int w);
size_t PlaneFloats(int w, int h);
// Bytes of a buffer of that shape; 0 when it could not be addressed.
size_t BufferBytes(const Shape& shape);

class BlobArena;

struct Buffer
{
    Shape shape;
    ptrdiff_t rowStride = 0;
    size_t planeFloats = 0;
    size_t bytes = 0;
    float* base = nullptr;

    // Interior origin (row 0, column 0) of a plane.
    float* Plane(int channel) const { return base + size_t(channel) * planeFloats + rowStride + kRowLead; }
};

struct BlobView
{
    Shape shape;
    ptrdiff_t rowStride = 0;
    std::vector<float*> planes;
    std::vector<std::shared_ptr<Buffer>> owners;

    bool Empty() const { return planes.empty(); }
    // True when the view is one whole buffer, planes in order.
    bool WholeBuffer() const;
    void Reset() { *this = BlobView(); }
};

// Idle buffers of a session, reused by shape within a run and between runs
// (a network's tiles repeat their shapes). Thread-safe.
class BufferPool
{
public:
    BufferPool() = default;
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // An idle buffer of that shape, else a new one (fresh), after the idle
    // ones are freed; throws std::bad_alloc.
    Buffer* Take(const Shape& shape, bool& fresh);
    void Give(Buffer* buffer);
    size_t IdleBytes() const;

private:
    static void Free(const std::vector<Buffer*>& buffers);

    mutable std::mutex m_lock;
    std::vector<Buffer*> m_idle;
};

// The blobs of one run: hands out framed buffers from the pool and keeps
// count of the bytes alive at once.
class BlobArena
{
public:
    explicit BlobArena(BufferPool& pool) : m_pool(pool) {}
    BlobArena(const BlobArena&) = delete;
    BlobArena& operator=(const BlobArena&) = delete;

    // A view over a fresh buffer, frame zeroed; throws std::bad_alloc.
    BlobView Make(const Shape& shape);

    size_t LiveBytes() const { return m_live; }
    size_t PeakBytes() const { return m_peak; }

private:
    friend struct ArenaReturn;
    void Return(Buffer* buffer);

    BufferPool& m_pool;
    size_t m_live = 0, m_peak = 0;
};

} // namespace inference::cpu
