#pragma once
// Internal to the asset manager: the worker pool that reads, hashes, verifies and clears files
// off the main thread, and the count of this layer's work still running in real time.
#include <cstddef>
#include <functional>
#include <memory>

namespace assets::detail {

// One pool at a time, made and ended by the runtime (runtime/runtime.h) after the I/O engine
// and before the transfer engine, whose tasks run on it.
class WorkerPool {
public:
    // Starts the workers; throws std::logic_error while another pool lives.
    WorkerPool();
    // Lets the running tasks finish and drops the queued ones unrun.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // The pool that lives now; throws std::logic_error when there is none (no runtime made).
    static WorkerPool& Instance();
    // Higher priority first; equal priorities in posting order.
    void Post(std::function<void()> task, int priority = 0);
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Work of this layer running in real time beside the frame loop: worker tasks queued or
// running, fetches not done and download batches not finished. From any thread.
std::size_t IoPendingCount();
void IoPendingBegin();
void IoPendingEnd();

}  // namespace assets::detail
