#pragma once
// A small pool of worker threads for the fit. Work is handed out as numbered chunks; what a chunk
// computes never depends on which thread runs it, so results do not depend on the thread count.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::fit {

class ThreadPool {
  public:
    // A pool of `threads` threads in all, the calling thread included (at least 1).
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls body(chunk, worker) once for every chunk in [0, chunks), worker being in [0, size());
    // returns when every call has returned. When a call throws, the chunks not yet begun are
    // skipped and its exception is rethrown here once every thread is done. Not reentrant.
    void parallelFor(std::size_t chunks, const std::function<void(std::size_t, int)>& body);

  private:
    void workerLoop(int id);
    void runChunks(int id);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t, int)>* body_ = nullptr;
    std::size_t chunks_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> generation_{0};
    std::atomic<std::size_t> pending_{0};
    std::atomic<bool> stop_{false};
    std::exception_ptr error_; // the first exception of the current job, under mutex_
};

// Number of threads the fit uses when none is set: the hardware's less one, 1 to 16.
int defaultFitThreads();

// Below this many grid points a fit is over before waking other threads pays (bench_fit's
// SmallCompute cases); a fit whose thread count was not set then runs on the calling thread.
constexpr std::int64_t OneThreadBelow = 100'000;
inline bool runsOnOneThread(std::int64_t gridPoints) {
    return gridPoints < OneThreadBelow;
}

} // namespace quorvel::fit
