#pragma once
// The worker threads of the core. Work is handed out as numbered chunks; what a chunk computes
// never depends on which thread runs it, so results do not depend on the thread count.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::parallel {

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
    // skipped and its exception is rethrown here once every thread is done.
    // Callers on different threads take turns, one job at a time. A body that calls parallelFor
    // of the pool it runs on gets its chunks run in order on its own thread: a job cannot wait
    // for threads that are busy with the job around it.
    void parallelFor(std::size_t chunks, const std::function<void(std::size_t, int)>& body);
    // Whether the calling thread is running a chunk of this pool's: its parallelFor then runs the
    // chunks in order, so no chunk may wait on a later one.
    bool runsHere() const;

    // Hands `task` to one worker, which runs it beside the jobs that follow (they get the other
    // threads) until joinBeside. Returns false, running nothing, when the pool has no worker to
    // spare or one is already lent; the caller then runs the task itself.
    bool runBeside(std::function<void()> task);
    // Waits for the task given to runBeside and rethrows what it threw. Does nothing when none.
    void joinBeside();

  private:
    void workerLoop(int id);
    void runChunks(int id);
    bool runSideTask(int id);
    bool join(std::uint64_t job);
    void leave();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::mutex jobMutex_; // held by the caller for the whole of a job
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t, int)>* body_ = nullptr;
    std::size_t chunks_ = 0;
    std::atomic<std::size_t> next_{0};
    // The current job: its number in the high 32 bits, Closed once the caller has run out of
    // chunks, and below it the number of workers inside the job. The caller waits only for those:
    // a worker the system has not run yet never holds a job up.
    static constexpr std::uint64_t Closed = std::uint64_t{1} << 31;
    std::atomic<std::uint64_t> job_{0};
    std::atomic<bool> stop_{false};
    std::exception_ptr error_; // the first exception of the current job, under mutex_

    // The task beside the jobs runs on the last worker; the fields are under mutex_.
    std::function<void()> side_;
    std::atomic<bool> sideWaiting_{false}; // given, not yet taken
    std::atomic<bool> sideBusy_{false};    // given, not yet finished
    std::exception_ptr sideError_;
    std::atomic<int> lentWorker_{0};
    std::condition_variable sideDone_;
};

// Number of threads the core uses when none is set: the hardware's, 1 to 16.
int defaultThreadCount();

// Sets the number of threads of the core's pool; 0 or less returns to the default.
void setThreadCount(int count);
// The number of threads of the core's pool as set, or the default: 1 to 64.
int threadCount();
// True when no thread count was set, so the work may choose to stay on the calling thread.
bool threadCountAutomatic();

// The core's one pool, with threadCount() threads, created on first use and again when the count
// changes; a pool still held by a caller lives on until it lets go. Throws std::system_error or
// std::bad_alloc when no pool can be had.
std::shared_ptr<ThreadPool> corePool();

// Below this many grid points a pass over the grid is over before waking other threads pays
// (bench_fit's SmallCompute cases); work whose thread count was not set then runs on the calling
// thread.
constexpr std::int64_t OneThreadBelow = 100'000;
inline bool runsOnOneThread(std::int64_t gridPoints) {
    return gridPoints < OneThreadBelow;
}

} // namespace quorvel::parallel
