#include "details/GridWork.h"

#include <algorithm>

#include "fit/Compute.h"
#include "fit/ThreadPool.h"

namespace quorvel::details {

std::unique_ptr<fit::ThreadPool> makePool() {
    return std::make_unique<fit::ThreadPool>(fitThreads());
}

void forPieces(fit::ThreadPool& pool, std::size_t count, std::size_t piece,
               const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
    if (piece == 0) piece = 1;
    const std::size_t pieces = (count + piece - 1) / piece;
    pool.parallelFor(pieces, [&](std::size_t c, int) {
        const std::size_t first = c * piece;
        body(c, first, std::min(count, first + piece));
    });
}

} // namespace quorvel::details
