#include "fit/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace quorvel::fit {

namespace {

// A fit hands out work in quick succession; waking a sleeping thread can cost far more than a
// short phase of it, so threads keep watching for the next piece of work this long before they
// sleep.
constexpr std::chrono::microseconds SpinTime{200};

template <typename Ready> bool spinUntil(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    for (unsigned n = 1;; ++n) {
        if (ready()) return true;
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

} // namespace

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
        stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void ThreadPool::runChunks(int id) {
    for (;;) {
        std::size_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks_) return;
        try {
            (*body_)(chunk, id);
        } catch (...) {
            // Out of memory, typically: the job stops, and the pool stays fit for the next one.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
            next_.store(chunks_, std::memory_order_relaxed);
        }
    }
}

void ThreadPool::parallelFor(std::size_t chunks, const std::function<void(std::size_t, int)>& body) {
    if (chunks == 0) return;
    if (workers_.empty() || chunks == 1) {
        for (std::size_t c = 0; c < chunks; ++c)
            body(c, 0);
        return;
    }
    body_ = &body;
    chunks_ = chunks;
    next_.store(0, std::memory_order_relaxed);
    pending_.store(workers_.size(), std::memory_order_relaxed);
    {
        // Under the lock, so that a worker about to sleep cannot miss the new job.
        std::lock_guard<std::mutex> lock(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    runChunks(0);
    // Every worker checks in before the job's state may be reused.
    auto finished = [this] { return pending_.load(std::memory_order_acquire) == 0; };
    if (!spinUntil(finished)) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, finished);
    }
    body_ = nullptr;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void ThreadPool::workerLoop(int id) {
    std::size_t seen = 0;
    for (;;) {
        auto ready = [&] { return stop_.load() || generation_.load(std::memory_order_acquire) != seen; };
        if (!spinUntil(ready)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, ready);
        }
        if (stop_.load()) return;
        seen = generation_.load(std::memory_order_acquire);
        runChunks(id);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

int defaultFitThreads() {
    const unsigned hw = std::thread::hardware_concurrency();
    // One hardware thread is left to the sum of the given values, which runs beside the pool.
    return static_cast<int>(std::clamp(hw, 2u, 17u)) - 1;
}

} // namespace quorvel::fit
