// A sliding window of consecutive source lines in one memory block.
//
// GetLines makes the window hold a run of lines; when the window moves, the
// lines that stay inside it are kept (only their pointers move) and just the
// new ones are filled through FillLine. Derived classes say how a line is
// produced. No lock: one thread uses an instance at a time.
#pragma once

#include <cstdint>
#include <memory>

class ScanLineCache
{
public:
    // The start value of a cache that holds no window.
    static constexpr int32_t kNoWindow = 0x12345678;

    // No block yet and no window; the first GetLines allocates.
    ScanLineCache() = default;
    virtual ~ScanLineCache();
    ScanLineCache(const ScanLineCache&) = delete;
    ScanLineCache& operator=(const ScanLineCache&) = delete;

    // Makes the window hold lines firstLine .. firstLine + count - 1 of
    // lineBytes bytes each; afterwards GetLinePointers()[i] is line
    // firstLine + i. Lines already held are kept, the others are filled in
    // ascending order. The block grows to count * (lineBytes + 16) bytes and
    // never shrinks; another line length or count refills every line. A count
    // or line length below 1 leaves no window. Allocation failure throws
    // std::bad_alloc.
    void GetLines(int32_t firstLine, int32_t lineBytes, int32_t count);
    // Forgets the window, so that the next request fills every line.
    void Invalidate();

    // The row pointers of the window, count entries; null before the first request.
    uint8_t* const* GetLinePointers() const { return m_lines; }
    // Source line held by entry 0; kNoWindow when there is none.
    int32_t GetStart() const { return m_start; }
    int32_t GetCount() const { return m_count; }
    int32_t GetLineBytes() const { return m_lineBytes; }
    // Bytes of the block.
    uint64_t GetCapacity() const { return m_capacity; }

protected:
    // Writes source line y, GetLineBytes() bytes, to destination.
    virtual void FillLine(int32_t y, uint8_t* destination) = 0;

private:
    // Points entry i at the i-th line area of the block.
    void LayOut();

    // The line-pointer array, a scratch array of the same length, then the lines.
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_capacity = 0;
    uint8_t** m_lines = nullptr;
    uint8_t** m_scratch = nullptr;
    int32_t m_start = kNoWindow;
    int32_t m_lineBytes = 0;
    int32_t m_count = 0;
};
