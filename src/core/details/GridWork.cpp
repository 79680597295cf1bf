#include "details/GridWork.h"

#include <algorithm>
#include <functional>
#include <string_view>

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

std::uint64_t gridDigest(const Session& s) {
    std::uint64_t digest = 1469598103934665603ULL;
    const auto mix = [&digest](const void* data, std::size_t bytes) {
        const std::uint64_t h =
            std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), bytes));
        digest ^= h + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
    };
    mix(&s.LastVar, sizeof s.LastVar);
    for (int k = 0; k <= s.LastVar && k < MaxVars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        mix(&s.Points[idx], sizeof s.Points[idx]);
        const std::vector<double>& x = s.values(k);
        mix(x.data(),
            std::min(x.size(), static_cast<std::size_t>(std::max(s.Points[idx], 0)) + 1) * sizeof(double));
    }
    mix(s.FunVal.data(), s.FunVal.size() * sizeof(double));
    return digest;
}

} // namespace quorvel::details
