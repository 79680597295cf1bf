#include "plot/Slices.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "convert/Convert.h"

namespace quorvel::plot {

namespace {

Index4 clampedIndex(const ResultsGrid& grid, const Index4& at) {
    Index4 i{};
    for (int k = 0; k <= grid.lastVar(); ++k) {
        const auto idx = static_cast<std::size_t>(k);
        i[idx] = std::clamp(at[idx], 0, grid.count(k) - 1);
    }
    return i;
}

// How the cells of one raster axis map to grid indices.
struct RasterAxis {
    std::int32_t cells = 1;
    double first = 0, last = 0;
    std::vector<std::int32_t> index; // grid index shown by each cell
};

RasterAxis rasterAxis(const ResultsGrid& grid, int k, int maxCells) {
    const std::int32_t n = grid.count(k);
    RasterAxis a;
    double lo = grid.value(k, 0), hi = lo;
    for (std::int32_t i = 1; i < n; ++i) {
        lo = std::min(lo, grid.value(k, i));
        hi = std::max(hi, grid.value(k, i));
    }
    const double span = hi - lo;
    if (!(span > 0)) {
        a.first = a.last = lo;
        a.index = {0};
        return a;
    }
    const double step = (grid.value(k, n - 1) - grid.value(k, 0)) / (n - 1);
    bool even = step > 0;
    for (std::int32_t i = 0; even && i < n; ++i)
        even = std::fabs(grid.value(k, i) - (grid.value(k, 0) + i * step)) <= 1e-9 * span;
    if (even) {
        a.cells = n;
        a.first = grid.value(k, 0);
        a.last = grid.value(k, n - 1);
        a.index.resize(static_cast<std::size_t>(n));
        std::iota(a.index.begin(), a.index.end(), 0);
        return a;
    }
    a.cells = std::max(2, maxCells);
    const double width = span / a.cells;
    a.first = lo + width / 2;
    a.last = hi - width / 2;
    a.index.resize(static_cast<std::size_t>(a.cells));
    for (std::int32_t c = 0; c < a.cells; ++c)
        a.index[static_cast<std::size_t>(c)] = nearestIndex(grid, k, lo + (c + 0.5) * width);
    return a;
}

} // namespace

Slice extractSlice(const ResultsGrid& grid, int along, const Index4& at) {
    Index4 i = clampedIndex(grid, at);
    const std::int32_t n = grid.count(along);
    Slice s;
    s.x.reserve(static_cast<std::size_t>(n));
    s.given.reserve(static_cast<std::size_t>(n));
    s.fitted.reserve(static_cast<std::size_t>(n));
    s.residual.reserve(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        i[static_cast<std::size_t>(along)] = j;
        s.x.push_back(grid.value(along, j));
        s.given.push_back(grid.given(i));
        s.fitted.push_back(grid.fitted(i));
        s.residual.push_back(grid.residual(i));
    }
    return s;
}

std::pair<double, double> curveSpan(const ResultsGrid& grid, int along, double margin) {
    const auto idx = static_cast<std::size_t>(along);
    const Session& s = grid.session();
    double lo = std::min(s.LowerLimit[idx], s.UpperLimit[idx]);
    double hi = std::max(s.LowerLimit[idx], s.UpperLimit[idx]);
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = hi = grid.value(along, 0);
    for (std::int32_t i = 0; i < grid.count(along); ++i) {
        lo = std::min(lo, grid.value(along, i));
        hi = std::max(hi, grid.value(along, i));
    }
    const double span = hi - lo;
    if (!(span > 0)) return {lo - 1, hi + 1};
    return {lo - margin * span, hi + margin * span};
}

Curve denseCurve(const ResultsGrid& grid, int along, const Index4& at, double from, double to, int samples) {
    const Index4 i = clampedIndex(grid, at);
    const Session& s = grid.session();
    PerVar<double> offset{};
    for (int k = 0; k <= grid.lastVar(); ++k) {
        const auto idx = static_cast<std::size_t>(k);
        offset[idx] = grid.value(k, i[idx]) - s.Center[idx];
    }
    samples = std::max(samples, 2);
    Curve c;
    c.x.resize(static_cast<std::size_t>(samples));
    c.y.resize(static_cast<std::size_t>(samples));
    const auto a = static_cast<std::size_t>(along);
    for (int j = 0; j < samples; ++j) {
        // The last sample is `to` itself, not the end of a sum of steps.
        const double x = j == samples - 1 ? to : from + (to - from) * j / (samples - 1);
        offset[a] = x - s.Center[a];
        c.x[static_cast<std::size_t>(j)] = x;
        c.y[static_cast<std::size_t>(j)] = polynomialAt(s, offset);
    }
    return c;
}

std::vector<std::int32_t> spreadIndices(std::int32_t count, int most) {
    std::vector<std::int32_t> out;
    if (count <= 0 || most <= 0) return out;
    if (count <= most || most == 1) {
        for (std::int32_t i = 0; i < (most == 1 ? 1 : count); ++i)
            out.push_back(i);
        return out;
    }
    for (int j = 0; j < most; ++j) {
        const auto i = static_cast<std::int32_t>(std::lround(static_cast<double>(j) * (count - 1) / (most - 1)));
        if (out.empty() || out.back() != i) out.push_back(i);
    }
    return out;
}

std::int32_t nearestIndex(const ResultsGrid& grid, int k, double v) {
    std::int32_t best = 0;
    double bestDistance = std::fabs(grid.value(k, 0) - v);
    for (std::int32_t i = 1; i < grid.count(k); ++i) {
        const double d = std::fabs(grid.value(k, i) - v);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

std::string fixedValuesText(const ResultsGrid& grid, const Index4& at, std::initializer_list<int> free) {
    const Index4 i = clampedIndex(grid, at);
    std::string text;
    for (int k = 0; k <= grid.lastVar(); ++k) {
        if (std::find(free.begin(), free.end(), k) != free.end()) continue;
        if (!text.empty()) text += ", ";
        text += grid.name(k) + " = " + generalNumberText(grid.value(k, i[static_cast<std::size_t>(k)]));
    }
    return text;
}

ResidualMap residualMap(const ResultsGrid& grid, int xVar, int yVar, const Index4& at, int maxCells) {
    Index4 i = clampedIndex(grid, at);
    const RasterAxis ax = rasterAxis(grid, xVar, maxCells);
    const RasterAxis ay = rasterAxis(grid, yVar, maxCells);
    ResidualMap m;
    m.columns = ax.cells;
    m.rows = ay.cells;
    m.xFirst = ax.first;
    m.xLast = ax.last;
    m.yFirst = ay.first;
    m.yLast = ay.last;
    m.cells.resize(static_cast<std::size_t>(m.columns) * static_cast<std::size_t>(m.rows));
    std::size_t n = 0;
    for (std::int32_t r = 0; r < m.rows; ++r) {
        i[static_cast<std::size_t>(yVar)] = ay.index[static_cast<std::size_t>(r)];
        for (std::int32_t c = 0; c < m.columns; ++c) {
            i[static_cast<std::size_t>(xVar)] = ax.index[static_cast<std::size_t>(c)];
            m.cells[n++] = grid.residual(i);
        }
    }
    return m;
}

} // namespace quorvel::plot
