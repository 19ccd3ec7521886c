// Fixed-capacity ring of job pointers with one writer and one reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class ServiceJob;

// The writer moves the write index, the reader the read index, and both
// change the count atomically, so one producer and one consumer may use a
// ring at the same time without a lock. A ring does not own its jobs.
class JobRing
{
public:
    explicit JobRing(uint32_t capacity = 0);
    JobRing(const JobRing&) = delete;
    JobRing& operator=(const JobRing&) = delete;

    uint32_t Capacity() const { return m_capacity; }
    uint32_t Count() const { return m_count.load(std::memory_order_acquire); }
    bool IsEmpty() const { return Count() == 0; }
    bool IsFull() const { return Count() == m_capacity; }

    // Writer side: appends job; false (nothing stored) when the ring is full.
    bool Push(ServiceJob* job);
    // Reader side: removes and returns the oldest job; null when empty.
    ServiceJob* Pop();
    // Reader side: the index-th job from the read index; null beyond the count.
    ServiceJob* Peek(uint32_t index) const;

    // Copies min(source count, target free space) jobs from the source's read
    // index to the target's write index, in order, in at most three block
    // copies (either ring may wrap). With consume the jobs leave the source.
    // The caller is the source's reader and the target's writer. Returns the
    // number of jobs copied.
    static uint32_t MoveFrom(JobRing& source, JobRing& target, bool consume);

private:
    std::unique_ptr<ServiceJob*[]> m_items;
    const uint32_t m_capacity;
    uint32_t m_write = 0; // writer only
    uint32_t m_read = 0;  // reader only
    std::atomic<uint32_t> m_count{0};
};
