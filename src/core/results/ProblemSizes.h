#pragma once
// The sizes a problem file pair may hold, shared by its writer and its reader.

#include <cstdint>
#include <string>
#include <vector>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel {

// The name of variable k for a message (its first 40 characters at most), or "variable k+1"
// while it has none.
std::string problemVariableLabel(const std::vector<std::string>& names, int k);

// Sets grid to the number of points the counts of variables 0..lastVar span; refuses, with a
// message naming the variable, a negative count or degree, a degree not below the number of
// values, or a grid larger than the program takes on. Messages are clauses without a final stop,
// for the caller to place.
Status checkProblemSizes(int lastVar, const PerVar<std::int32_t>& degree, const PerVar<std::int32_t>& points,
                         const std::vector<std::string>& names, std::int64_t& grid);

// The number of coefficients the degrees of variables 0..lastVar give.
std::int64_t problemCoefficientCount(int lastVar, const PerVar<std::int32_t>& degree);

} // namespace quorvel
