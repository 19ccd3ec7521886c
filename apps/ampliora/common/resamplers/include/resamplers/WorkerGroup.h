// A group of worker threads for one run of a row-parallel filter: each
// ForEach spreads indexes over the workers and the calling thread, so results
// never depend on how many threads took part.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class WorkerGroup
{
public:
    // threads counts the calling thread: 1 (or less) starts no worker. A worker
    // the system refuses to start is left out; the others and the caller do
    // its share.
    explicit WorkerGroup(int threads);
    // Stops and joins the workers.
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Threads taking part in ForEach, the caller included.
    int GetThreadCount() const { return static_cast<int>(m_workers.size()) + 1; }

    // Calls work(i) once for every i in [0, count), in any order and on any of
    // the threads; returns when every call has returned. Not reentrant.
    void ForEach(int64_t count, const std::function<void(int64_t)>& work);

private:
    class Worker;
    struct Shared;
    std::unique_ptr<Shared> m_shared;
    std::vector<std::unique_ptr<Worker>> m_workers;
};
