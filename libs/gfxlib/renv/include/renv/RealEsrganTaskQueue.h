// The runner's task queues: a load thread hands images to the processing
// threads, and these hand the results to the save threads. A queue holds at
// most eight tasks, so a producer waits for the consumers.
#pragma once

#include "renv/RealEsrganProcessor.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

struct RealEsrganTask
{
    static constexpr int kEnd = -233; // tells the taking thread to end

    int id = 0;
    bool inputOwned = false; // the save thread frees the input
    bool failed = false;     // the processing failed; nothing to save
    std::unique_ptr<EsrganPixels> input;
    std::unique_ptr<EsrganPixels> output;
};

class RealEsrganTaskQueue
{
public:
    static constexpr size_t kCapacity = 8;

    // Waits while the queue is full, then appends.
    void Put(RealEsrganTask task);
    // Waits while the queue is empty, then takes the first task.
    RealEsrganTask Get();
    size_t Size();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<RealEsrganTask> m_tasks;
};

// The two process-wide queues.
RealEsrganTaskQueue& RealEsrganProcessingQueue();
RealEsrganTaskQueue& RealEsrganSaveQueue();
