/*
 * Runs posted tasks on two to eight threads that share one priority queue under a mutex. The
 * pending count is global and separate from the pool: posting raises it, and it falls once the
 * task has run or, at shutdown, been dropped. Shutdown sets the stop flag, joins the threads and
 * only then empties the queue, so no lock is needed for that.
 */
#include "assets/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/live_instance.h"

namespace assets::detail {

namespace {
std::atomic<std::size_t> g_ioPending{0};
core::LiveInstance<WorkerPool> g_pool{"assets", "a", "worker pool"};   // the pool that lives now; read by any thread
}  // namespace

std::size_t IoPendingCount() { return g_ioPending.load(); }
void IoPendingBegin() { g_ioPending.fetch_add(1); }
void IoPendingEnd() { g_ioPending.fetch_sub(1); }

struct WorkerPool::Impl {
    struct Task {
        int priority;
        std::uint64_t seq;
        std::function<void()> fn;
        bool operator<(const Task& o) const {
            // The queue pops its largest element, so the lower sequence number must compare as
            // larger: posts with priorities 0, 5, 5 run as second, third, first.
            return priority != o.priority ? priority < o.priority : seq > o.seq;
        }
    };
    std::mutex m;
    std::condition_variable cv;
    std::priority_queue<Task> tasks;
    std::uint64_t seq = 0;
    bool stop = false;
    std::vector<std::thread> threads;

    void Run() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || !tasks.empty(); });
                if (stop) return;
                // top() is const; moving out only fn leaves priority and seq intact for the pop's
                // reordering.
                fn = std::move(const_cast<Task&>(tasks.top()).fn);
                tasks.pop();
            }
            try {
                fn();
            } catch (...) {
                // Tasks publish their own errors; an escaped one must not end the worker.
            }
            IoPendingEnd();
        }
    }
};

WorkerPool::WorkerPool() : impl_(std::make_unique<Impl>()) {
    g_pool.Claim(this);
    unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
    for (unsigned i = 0; i < n; ++i) impl_->threads.emplace_back([this] { impl_->Run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stop = true;
    }
    impl_->cv.notify_all();
    for (auto& t : impl_->threads) t.join();
    for (; !impl_->tasks.empty(); impl_->tasks.pop()) IoPendingEnd();
    g_pool.Release(this);
}

WorkerPool& WorkerPool::Instance() { return g_pool.Get(); }

void WorkerPool::Post(std::function<void()> task, int priority) {
    // Counted before a worker can see the task; otherwise its end might come first and wrap the
    // unsigned count below zero.
    IoPendingBegin();
    {
        std::lock_guard lock(impl_->m);
        impl_->tasks.push({priority, impl_->seq++, std::move(task)});
    }
    impl_->cv.notify_one();
}

}  // namespace assets::detail
