// LineBlock: window memory in huge pages, one block kept between runs.
#include "gfxlib/LineBlock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <sys/mman.h>

namespace
{

constexpr uint64_t kHugePage = 2u << 20;
// Larger blocks are freed rather than kept: a save's window should not stay
// in memory after the save.
constexpr uint64_t kKeepAtMost = 64u << 20;

struct Kept
{
    uint8_t* data;
    uint64_t capacity;
};

// The kept block; exchanged whole, so no lock is needed.
std::atomic<Kept*> g_kept{nullptr};

void Free(Kept* kept)
{
    if (kept)
    {
        std::free(kept->data);
        delete kept;
    }
}

// Frees the kept block at exit.
struct ReleaseAtExit
{
    ~ReleaseAtExit() { Free(g_kept.exchange(nullptr)); }
} g_releaseAtExit;

} // namespace

LineBlock::~LineBlock()
{
    if (!m_data)
        return;
    if (m_capacity > kKeepAtMost)
    {
        std::free(m_data);
        return;
    }
    Free(g_kept.exchange(new Kept{m_data, m_capacity}));
}

bool LineBlock::Allocate(uint64_t bytes)
{
    bytes = std::max<uint64_t>(bytes, 1);
    if (Kept* kept = g_kept.exchange(nullptr))
    {
        if (kept->capacity >= bytes)
        {
            std::free(m_data);
            m_data = kept->data;
            m_capacity = kept->capacity;
            delete kept;
            return true;
        }
        Free(kept);
    }
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    if (bytes < kHugePage)
    {
        m_data = static_cast<uint8_t*>(std::malloc(bytes));
    }
    else
    {
        const uint64_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        m_data = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded));
#ifdef MADV_HUGEPAGE
        if (m_data)
            (void)madvise(m_data, rounded, MADV_HUGEPAGE); // a hint; small pages work too
#endif
        bytes = rounded;
    }
    if (m_data)
        m_capacity = bytes;
    return m_data != nullptr;
}
