// A read cache over another stream: one window of 131072 bytes whose placement
// follows the direction of the recent reads, bypassed by large reads.
#pragma once

#include "tessary/IxaFile.h"

#include <memory>

class BufferedFile : public IxaFile
{
public:
    static constexpr uint32_t kCacheSize = 131072;
    // Reads larger than three quarters of the cache go straight to the inner stream.
    static constexpr uint32_t kBypassAbove = kCacheSize / 4 * 3;
    // At most 80 % of the window lies behind the position when reading backwards.
    static constexpr uint32_t kMaxLookBehind = kCacheSize * 8 / 10;

    // A view of inner, starting at its position, which it owns from now on
    // (Close closes inner). Its length is inner's length, raised by writes.
    static BufferedFile* New(IxaFile* inner);

    IxaFile* Buffered(uint32_t sizeHint) override;
    uint32_t Read(void* buffer, uint32_t n) override;
    // Writes through to the inner stream, dropping the cached bytes it overlaps.
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override { return m_position; }
    int64_t GetSize() override { return m_size; }
    // Clamped to 0 ... size; an unknown whence gives 0.
    int64_t Seek(int64_t offset, int whence) override;
    // Closes the inner stream too; returns its result.
    bool Close() override;
    // Drops the cache and maps the inner stream.
    void* Map(int mode) override;
    void Unmap() override;
    // The inner stream's name.
    String GetName() const override;

private:
    explicit BufferedFile(IxaFile* inner);
    ~BufferedFile() override = default;

    // Reads count bytes at the position, all of them before the length.
    uint64_t ReadRange(uint8_t* out, uint64_t count);
    // Reads from the inner stream at the position, past the cache.
    uint32_t ReadDirect(uint8_t* out, uint64_t count);
    // Moves the inner stream to offset when it is not known to be there.
    bool MoveInner(int64_t offset);
    // Fills the window around p; false when the fill came up short.
    bool PlaceWindow(int64_t p);

    IxaFile* m_inner;
    int64_t m_innerPos;
    int64_t m_size;
    std::unique_ptr<uint8_t[]> m_cache;
    int64_t m_cacheStart = 0;
    int64_t m_cacheLen = 0;
    float m_direction = 0.0f;
    int64_t m_position;
};
