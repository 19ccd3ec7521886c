// Raw memory helpers: allocation, copies and pixel-sized fills.
#include "tessary/Memory.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

// Wraps the C memory calls so that zero lengths are accepted even with null pointers, and adds row
// copies, pixel fills, a huge-page hint and a query for the machine's memory size. The fills share
// FillPattern, which takes the pixel as an integer and copies its lowest bytes. That is right on a
// little-endian machine alone, so the build insists on one.
static_assert(std::endian::native == std::endian::little, "pixel values are read little-endian");

void* MemAlloc(size_t n)
{
    // Null for zero bytes is not a failure; callers must tell the two apart by n.
    return n ? std::malloc(n) : nullptr;
}

void MemFree(void* p)
{
    std::free(p);
}

void AdviseHugePages(void* p, size_t n)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    // Blocks of a few huge pages at least: smaller ones gain little.
    if (n < 4 * kHugePage)
        return;
    // Rounds inwards so that whole huge pages are advised: 8 MiB starting at 3 MiB gives the range
    // from 4 to 10 MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHugePage - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

void MemCopy(void* dst, const void* src, size_t n)
{
    if (n)
        std::memcpy(dst, src, n);
}

void MemMove(void* dst, const void* src, size_t n)
{
    if (n)
        std::memmove(dst, src, n);
}

void MemSet(void* dst, int value, size_t n)
{
    if (n)
        std::memset(dst, value, n);
}

bool MemEqual(const void* a, const void* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

void MemCopyStrided(void* dst, const void* src, size_t length, size_t count, ptrdiff_t dstStride,
                    ptrdiff_t srcStride)
{
    // Rows without gaps go as one block. Otherwise each row is copied alone, which leaves the
    // padding untouched and lets a stride be negative.
    if (dstStride == static_cast<ptrdiff_t>(length) && srcStride == static_cast<ptrdiff_t>(length))
    {
        MemCopy(dst, src, length * count);
        return;
    }
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < count; ++i, d += dstStride, s += srcStride)
        MemCopy(d, s, length);
}

namespace
{

// Writes one value, then doubles the filled span with memcpy: byte-exact for
// any value size and start alignment.
void FillPattern(void* dst, const void* value, size_t size, size_t count)
{
    if (count == 0)
        return;
    auto* d = static_cast<uint8_t*>(dst);
    std::memcpy(d, value, size);
    const size_t total = size * count;
    size_t done = size;
    while (done < total)
    {
        // Five 3-byte pixels fill 3, 6, 12, then 15 bytes. n is at most done, so source and target
        // do not overlap, and done is a whole number of pixels before each copy, which keeps the
        // pattern in step.
        const size_t n = done < total - done ? done : total - done;
        std::memcpy(d + done, d, n);
        done += n;
    }
}

} // namespace

void MemFill16(void* dst, uint16_t value, size_t count)
{
    FillPattern(dst, &value, 2, count);
}

void MemFill24(void* dst, uint32_t value, size_t count)
{
    FillPattern(dst, &value, 3, count);
}

void MemFill32(void* dst, uint32_t value, size_t count)
{
    FillPattern(dst, &value, 4, count);
}

void MemFill48(void* dst, uint64_t value, size_t count)
{
    FillPattern(dst, &value, 6, count);
}

void MemFill64(void* dst, uint64_t value, size_t count)
{
    FillPattern(dst, &value, 8, count);
}

uint64_t MemPhysicalBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure; the maximum then stands for an unknown size.
    if (pages <= 0 || size <= 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}
