#pragma once
// Scratch storage of the passes over the grid: uninitialised doubles, asked of the system in
// large pages where it offers them, and brought in by all threads at once, each on its own stretch.

#include <cstddef>
#include <memory>

namespace quorvel::parallel {

class ThreadPool;

class ScratchBuffer {
  public:
    ScratchBuffer() = default;
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // Room for `count` doubles, contents undefined. Returns false, holding nothing, when the
    // memory cannot be had.
    [[nodiscard]] bool allocate(std::size_t count, ThreadPool& pool) noexcept;
    // As allocate, but storage of the same size already held is kept as it is: a fit of the same
    // shape as the one before reuses its pages instead of faulting in new ones.
    [[nodiscard]] bool keep(std::size_t count, ThreadPool& pool) noexcept;
    double* data() const { return data_; }

  private:
    double* data_ = nullptr;
    std::size_t bytes_ = 0;
};

// How far apart, in doubles, the scratch parts of neighbouring workers lie when each holds
// `count`: the part rounded up to whole pages, and a gap of 64 KB after it. Workers writing parts
// that touch no common line but lie one right after the next ran two to four times slower on
// this machine than each alone (a long variable's sums on 4 threads took longer than on 2); a
// gap of a page was not enough, from 16 KB on they ran as alone.
std::size_t workerPartStride(std::size_t count);

// One scratch part of `count` doubles for each of `workers` workers, workerPartStride(count)
// apart, contents undefined. The gaps are never written, so they take no memory.
class WorkerParts {
  public:
    // Throws std::bad_alloc when the memory cannot be had.
    WorkerParts(std::size_t workers, std::size_t count);
    double* part(int worker) const { return data_.get() + static_cast<std::size_t>(worker) * stride_; }

  private:
    std::size_t stride_;
    std::unique_ptr<double[]> data_;
};

} // namespace quorvel::parallel
