#pragma once
// Scratch storage of the passes over the grid: uninitialised doubles, asked of the system in
// large pages where it offers them, and brought in by all threads at once, each on its own stretch.

#include <cstddef>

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

} // namespace quorvel::parallel
