#pragma once
// Small pieces of work shared by the fit details and the degree scan: the core's pool,
// and sums over a fixed partition so that results do not depend on the thread count.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "model/Session.h"

namespace quorvel::parallel {
class ThreadPool;
}

namespace quorvel::details {

// The core's pool, with as many threads as the fit uses.
std::shared_ptr<parallel::ThreadPool> makePool();

// Calls body(first, last) for the fixed pieces [first, last) of [0, count), on the pool's threads.
void forPieces(parallel::ThreadPool& pool, std::size_t count, std::size_t piece,
               const std::function<void(std::size_t, std::size_t, std::size_t)>& body);

// A digest of the grid the scan reads: the number of variables, their counts and values and every
// function value. Equal digests mean the same data, but for a hash collision.
std::uint64_t gridDigest(const Session& s);

} // namespace quorvel::details
