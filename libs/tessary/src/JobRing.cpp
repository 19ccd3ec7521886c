// Single-producer/single-consumer ring of job pointers.
#include "tessary/JobRing.h"

#include <algorithm>
#include <cstring>

// Passes job pointers from one producer thread to one consumer thread without a lock. Push alone
// moves m_write and Pop alone moves m_read, while the shared atomic m_count tells both how many
// slots are filled. MoveFrom transfers a batch and touches both ends, so its caller must act as
// consumer of source and producer of target.
JobRing::JobRing(uint32_t capacity) : m_items(std::make_unique<ServiceJob*[]>(capacity)), m_capacity(capacity) {}

bool JobRing::Push(ServiceJob* job)
{
    if (m_count.load(std::memory_order_acquire) >= m_capacity)
        return false;
    m_items[m_write] = job;
    m_write = (m_write + 1) % m_capacity;
    // Raised only after the slot is written; the release pairs with the acquire in Pop, which then
    // sees the pointer.
    m_count.fetch_add(1, std::memory_order_release);
    return true;
}

ServiceJob* JobRing::Pop()
{
    if (m_count.load(std::memory_order_acquire) == 0)
        return nullptr;
    ServiceJob* job = m_items[m_read];
    m_read = (m_read + 1) % m_capacity;
    m_count.fetch_sub(1, std::memory_order_release);
    return job;
}

ServiceJob* JobRing::Peek(uint32_t index) const
{
    if (index >= Count())
        return nullptr;
    // Widened so that the sum cannot wrap at 32 bits before the modulo.
    return m_items[(static_cast<uint64_t>(m_read) + index) % m_capacity];
}

uint32_t JobRing::MoveFrom(JobRing& source, JobRing& target, bool consume)
{
    const uint32_t n = std::min(source.Count(), target.m_capacity - target.Count());
    uint32_t from = source.m_read;
    uint32_t to = target.m_write;
    for (uint32_t left = n; left > 0;)
    {
        // A block ends where either ring wraps, so there are at most three.
        const uint32_t block = std::min({left, source.m_capacity - from, target.m_capacity - to});
        std::memcpy(&target.m_items[to], &source.m_items[from], block * sizeof(ServiceJob*));
        from = (from + block) % source.m_capacity;
        to = (to + block) % target.m_capacity;
        left -= block;
    }
    if (n == 0)
        return 0;
    target.m_write = to;
    target.m_count.fetch_add(n, std::memory_order_release);
    // Without consume the source keeps its jobs, so both rings then hold the same pointers.
    if (consume)
    {
        source.m_read = from;
        source.m_count.fetch_sub(n, std::memory_order_release);
    }
    return n;
}
