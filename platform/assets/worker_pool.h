#pragma once
// Internal to the asset manager: the worker pool that reads, hashes, verifies and clears files
// off the main thread, and the count of this layer's work still running in real time.
#include <cstddef>
#include <functional>
#include <memory>

namespace assets::detail {

class WorkerPool {
public:
    static WorkerPool& Instance();
    // Higher priority first; equal priorities in posting order.
    void Post(std::function<void()> task, int priority = 0);
    ~WorkerPool();
private:
    WorkerPool();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Work of this layer running in real time beside the frame loop: worker tasks queued or
// running, fetches not done and download batches not finished. From any thread.
std::size_t IoPendingCount();
void IoPendingBegin();
void IoPendingEnd();

}  // namespace assets::detail
