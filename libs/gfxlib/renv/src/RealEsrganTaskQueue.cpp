/*
 * Bounded first-in, first-out queues that pass tasks between threads: Put blocks while a queue is
 * full, Get while it is empty. Two process-wide instances are created at first use.
 */
#include "renv/RealEsrganTaskQueue.h"

void RealEsrganTaskQueue::Put(RealEsrganTask task)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_tasks.size() < kCapacity; });
    m_tasks.push_back(std::move(task));
    // Putters and getters wait on one condition, so notify_one could wake the wrong kind.
    m_changed.notify_all();
}

RealEsrganTask RealEsrganTaskQueue::Get()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return !m_tasks.empty(); });
    RealEsrganTask task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_changed.notify_all();
    return task;
}

size_t RealEsrganTaskQueue::Size()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tasks.size();
}

RealEsrganTaskQueue& RealEsrganProcessingQueue()
{
    static RealEsrganTaskQueue queue;
    return queue;
}

RealEsrganTaskQueue& RealEsrganSaveQueue()
{
    static RealEsrganTaskQueue queue;
    return queue;
}
