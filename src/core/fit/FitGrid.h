#pragma once
// The shape of one fit as the engine sees it, and the small helpers its steps share.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/Session.h"

namespace quorvel::parallel {
class ThreadPool;
}

namespace quorvel::fit {

using parallel::ThreadPool;

// Degrees, counts, values and centers of the variables in use; variables beyond lastVar have
// degree 0, one grid position and no values, so stale slots of the session never reach the fit.
struct FitGrid {
    int lastVar = 0;
    std::array<std::int32_t, 4> deg{};
    std::array<std::int32_t, 4> pts{};
    std::array<const double*, 4> x{};
    std::array<double, 4> center{};
    std::int32_t numData = 1;

    std::size_t points(int k) const { return static_cast<std::size_t>(pts[static_cast<std::size_t>(k)]) + 1; }
    std::size_t terms(int k) const { return static_cast<std::size_t>(deg[static_cast<std::size_t>(k)]) + 1; }
    double offset(int k, std::size_t i) const {
        return x[static_cast<std::size_t>(k)][i] - center[static_cast<std::size_t>(k)];
    }
};

// Row p of `powers` (each row `stride` long, from its start) gets the running powers d^p of
// variable k's offsets, as the fitted values' passes form them: a = 1, then a = a * d.
inline void fillPowerRows(const FitGrid& g, int k, std::size_t terms, double* powers, std::size_t stride) {
    for (std::size_t i = 0; i < g.points(k); ++i) {
        const double d = g.offset(k, i);
        double a = 1;
        for (std::size_t p = 0; p < terms; ++p) {
            powers[p * stride + i] = a;
            a = a * d;
        }
    }
}

// The fit's view of a session that has been checked for its shape: the variables in use with
// their degrees, counts, values and centers, and the number of grid points.
[[nodiscard]] FitGrid fitGrid(const Session& s);

// A read-only view of a grid-shaped table whose storage may be larger than the grid (a function
// table that still has more values along an axis than the problem uses).
struct GridView {
    const double* data = nullptr;
    std::array<std::size_t, 4> stride{};
    std::size_t at(std::size_t i1, std::size_t i2, std::size_t i3) const {
        return stride[1] * i1 + stride[2] * i2 + stride[3] * i3;
    }
};

// True for a number that is neither infinite nor NaN; a plain comparison, so it vectorises.
inline bool isFiniteNumber(double v) {
    return std::fabs(v) <= 1.7976931348623157e308;
}

// An assignment that an arithmetic fault abandons: the target keeps its former value.
inline void assignIfFinite(double& target, double value) {
    if (isFiniteNumber(value)) target = value;
}

} // namespace quorvel::fit
