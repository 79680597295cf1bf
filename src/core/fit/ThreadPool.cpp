#include "fit/ThreadPool.h"

#include <algorithm>
#include <system_error>

namespace quorvel::fit {

ThreadPool::ThreadPool(int threads) {
    const int extra = std::max(threads, 1) - 1;
    workers_.reserve(static_cast<std::size_t>(extra));
    try {
        for (int id = 1; id <= extra; ++id)
            workers_.emplace_back([this, id] { workerLoop(id); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for only makes the fit slower.
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void ThreadPool::runChunks(int id) {
    for (;;) {
        std::size_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks_) return;
        (*body_)(chunk, id);
    }
}

void ThreadPool::parallelFor(std::size_t chunks, const std::function<void(std::size_t, int)>& body) {
    if (chunks == 0) return;
    if (workers_.empty() || chunks == 1) {
        for (std::size_t c = 0; c < chunks; ++c)
            body(c, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = &body;
        chunks_ = chunks;
        next_.store(0, std::memory_order_relaxed);
        pending_ = workers_.size();
        ++generation_;
    }
    wake_.notify_all();
    runChunks(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // Every worker checks in before the job's state may be reused.
    done_.wait(lock, [this] { return pending_ == 0; });
    body_ = nullptr;
}

void ThreadPool::workerLoop(int id) {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        runChunks(id);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
}

int defaultFitThreads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw, 1u, 16u));
}

} // namespace quorvel::fit
