// The memory of a collecting accessor's window of lines. A window is fresh
// memory on every run, and faulting it in and clearing it page by page costs
// more than the copies into it, so blocks are taken in huge pages where the
// system offers them, and the last block given back (when it is not large)
// is kept for the next run of the process.
#pragma once

#include <cstdint>

class LineBlock
{
public:
    LineBlock() = default;
    // Gives the block back (kept for the next run, or freed).
    ~LineBlock();
    LineBlock(const LineBlock&) = delete;
    LineBlock& operator=(const LineBlock&) = delete;

    // A block of at least bytes bytes whose content is undefined; false when
    // memory runs out (Data is null then).
    bool Allocate(uint64_t bytes);
    uint8_t* Data() const { return m_data; }

private:
    uint8_t* m_data = nullptr;
    uint64_t m_capacity = 0;
};
