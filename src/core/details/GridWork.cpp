#include "details/GridWork.h"

#include <algorithm>
#include <cstring>

#include "parallel/ThreadPool.h"

namespace quorvel::details {

std::shared_ptr<parallel::ThreadPool> makePool() {
    return parallel::corePool();
}

void forPieces(parallel::ThreadPool& pool, std::size_t count, std::size_t piece,
               const std::function<void(std::size_t, std::size_t, std::size_t)>& body) {
    if (piece == 0) piece = 1;
    const std::size_t pieces = (count + piece - 1) / piece;
    pool.parallelFor(pieces, [&](std::size_t c, int) {
        const std::size_t first = c * piece;
        body(c, first, std::min(count, first + piece));
    });
}

namespace {

// Four independent multiply-xor lanes over the 64-bit words, so the passes over a table of ten
// million values stay at memory speed.
std::uint64_t digestWords(std::uint64_t digest, const void* data, std::size_t bytes) {
    constexpr std::uint64_t Prime = 0x100000001b3ULL;
    std::uint64_t lane[4] = {digest, digest ^ 0x9e3779b97f4a7c15ULL, digest + 1, ~digest};
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    std::uint64_t w[4];
    for (; i + sizeof w <= bytes; i += sizeof w) {
        std::memcpy(w, p + i, sizeof w);
        for (int k = 0; k < 4; ++k)
            lane[k] = (lane[k] ^ w[k]) * Prime;
    }
    for (; i < bytes; ++i)
        lane[0] = (lane[0] ^ p[i]) * Prime;
    std::uint64_t out = bytes;
    for (std::uint64_t l : lane)
        out = (out ^ (l ^ (l >> 29))) * Prime;
    return out;
}

} // namespace

std::uint64_t gridDigest(const Session& s) {
    std::uint64_t digest = digestWords(0xcbf29ce484222325ULL, &s.LastVar, sizeof s.LastVar);
    for (int k = 0; k <= s.LastVar && k < MaxVars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        digest = digestWords(digest, &s.Points[idx], sizeof s.Points[idx]);
        const std::vector<double>& x = s.values(k);
        const std::size_t count =
            std::min(x.size(), static_cast<std::size_t>(std::max(s.Points[idx], 0)) + 1);
        digest = digestWords(digest, x.data(), count * sizeof(double));
    }
    return digestWords(digest, s.FunVal.data(), s.FunVal.size() * sizeof(double));
}

} // namespace quorvel::details
