#include <atomic>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "fit/ThreadPool.h"

namespace quorvel {
namespace {

// A piece of work that runs out of memory must reach the caller once the others are done, and
// leave the pool able to take the next job (the fit catches it and gives up quietly).
TEST(ThreadPool, AThrowingChunkReachesTheCallerAndThePoolGoesOn) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        fit::ThreadPool pool(threads);
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> ran(64);
            EXPECT_THROW(pool.parallelFor(ran.size(),
                                          [&](std::size_t c, int) {
                                              ran[c].fetch_add(1);
                                              if (c % 16 == 5) throw std::bad_alloc();
                                          }),
                         std::bad_alloc);
            for (const auto& r : ran)
                EXPECT_LE(r.load(), 1);

            std::vector<std::atomic<int>> next(64);
            pool.parallelFor(next.size(), [&](std::size_t c, int) { next[c].fetch_add(1); });
            for (const auto& r : next)
                EXPECT_EQ(r.load(), 1);
        }
    }
}

} // namespace
} // namespace quorvel
