// Raw memory helpers under the image buffer: allocation, copies and fills of
// pixel-sized values. Counts and lengths are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocates n bytes; null on failure or for n == 0.
void* MemAlloc(size_t n);
// Frees a block from MemAlloc; null is ignored.
void MemFree(void* p);
// Asks the system to back the whole huge pages inside a large block (a
// hint; ignored for small blocks and where not offered). A fresh image is
// then faulted in by far fewer, larger pages, which the threads that fill it
// first touch: page faults serialise on the process's page tables.
void AdviseHugePages(void* p, size_t n);
void MemCopy(void* dst, const void* src, size_t n);
void MemMove(void* dst, const void* src, size_t n);
void MemSet(void* dst, int value, size_t n);
// True when the first n bytes are equal.
bool MemEqual(const void* a, const void* b, size_t n);
// Copies `count` blocks of `length` bytes between strided rows; one copy when
// both strides equal the length.
void MemCopyStrided(void* dst, const void* src, size_t length, size_t count, ptrdiff_t dstStride,
                    ptrdiff_t srcStride);
// Fill `count` values of 2, 3, 4, 6 or 8 bytes (the low bytes of value, low
// byte first); any start alignment.
void MemFill16(void* dst, uint16_t value, size_t count);
void MemFill24(void* dst, uint32_t value, size_t count);
void MemFill32(void* dst, uint32_t value, size_t count);
void MemFill48(void* dst, uint64_t value, size_t count);
void MemFill64(void* dst, uint64_t value, size_t count);
// Physical memory of the machine in bytes; an upper bound for one image.
uint64_t MemPhysicalBytes();
