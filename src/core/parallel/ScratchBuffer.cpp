#include "parallel/ScratchBuffer.h"

#include <cstdlib>
#include <limits>

#include "parallel/ThreadPool.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel::parallel {

namespace {

constexpr std::size_t LargePage = std::size_t{2} << 20;
constexpr std::size_t SmallPage = 4096;

} // namespace

ScratchBuffer::~ScratchBuffer() {
    std::free(data_);
}

bool ScratchBuffer::keep(std::size_t count, ThreadPool& pool) noexcept {
    if (count <= (std::numeric_limits<std::size_t>::max() - LargePage) / sizeof(double) && data_ != nullptr &&
        bytes_ == (count * sizeof(double) + LargePage - 1) / LargePage * LargePage)
        return true;
    return allocate(count, pool);
}

bool ScratchBuffer::allocate(std::size_t count, ThreadPool& pool) noexcept {
    std::free(data_);
    data_ = nullptr;
    bytes_ = 0;
    if (count > (std::numeric_limits<std::size_t>::max() - LargePage) / sizeof(double)) return false;
    const std::size_t bytes = (count * sizeof(double) + LargePage - 1) / LargePage * LargePage;
    if (bytes == 0) return true;
    void* p = std::aligned_alloc(LargePage, bytes);
    if (p == nullptr) return false;
#if defined(__linux__)
    // Fewer, larger page faults; a refusal only leaves the small pages.
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    // Each thread faults in whole large pages of its own: threads touching the same stretch of
    // memory at once would queue on the same page-table lock.
    char* base = static_cast<char*>(p);
    pool.parallelFor(bytes / LargePage, [base](std::size_t page, int) {
        volatile char* q = base + page * LargePage;
        for (std::size_t off = 0; off < LargePage; off += SmallPage)
            q[off] = 0;
    });
    data_ = static_cast<double*>(p);
    bytes_ = bytes;
    return true;
}

std::size_t workerPartStride(std::size_t count) {
    constexpr std::size_t PageDoubles = SmallPage / sizeof(double);
    constexpr std::size_t GapDoubles = (std::size_t{64} << 10) / sizeof(double);
    return (count + PageDoubles - 1) / PageDoubles * PageDoubles + GapDoubles;
}

WorkerParts::WorkerParts(std::size_t workers, std::size_t count)
    : stride_(workerPartStride(count)), data_(new double[workers * stride_]) {}

} // namespace quorvel::parallel
