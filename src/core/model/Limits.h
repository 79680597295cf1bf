#pragma once
// Bounds on the size of a problem that the program takes on.

#include <cstdint>

namespace quorvel {

// Largest grid (and so the largest table) the program takes on: FunVal and FunEst with a
// scratch table of the same size must fit comfortably in memory.
constexpr std::int64_t MaxGridPoints = 200'000'000;

} // namespace quorvel
