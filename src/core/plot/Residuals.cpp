#include "plot/Residuals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel::plot {

namespace {

// Calls f(i0..i3 as an Index4 with the along index set, residual) for every grid point, variable 0
// fastest, by raw strides.
template <typename F> void forEachResidual(const ResultsGrid& g, F&& f) {
    const double* given = g.givenData();
    const double* fitted = g.fittedData();
    Index4 i{};
    for (i[3] = 0; i[3] < g.count(3); ++i[3])
        for (i[2] = 0; i[2] < g.count(2); ++i[2])
            for (i[1] = 0; i[1] < g.count(1); ++i[1]) {
                const double* gl = given + g.givenStride(1) * static_cast<std::size_t>(i[1]) +
                                   g.givenStride(2) * static_cast<std::size_t>(i[2]) +
                                   g.givenStride(3) * static_cast<std::size_t>(i[3]);
                const double* fl = fitted + g.fittedStride(1) * static_cast<std::size_t>(i[1]) +
                                   g.fittedStride(2) * static_cast<std::size_t>(i[2]) +
                                   g.fittedStride(3) * static_cast<std::size_t>(i[3]);
                const std::int32_t n0 = g.count(0);
                for (i[0] = 0; i[0] < n0; ++i[0])
                    f(i, gl[i[0]] - fl[i[0]]);
            }
}

} // namespace

ResidualRange residualRange(const ResultsGrid& grid) {
    ResidualRange r;
    double lo = INFINITY, hi = -INFINITY;
    std::size_t finite = 0;
    forEachResidual(grid, [&](const Index4&, double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ++finite;
        }
    });
    r.finite = finite;
    r.nonFinite = grid.pointCount() - finite;
    if (finite > 0) {
        r.min = lo;
        r.max = hi;
    }
    return r;
}

Histogram residualHistogram(const ResultsGrid& grid, const ResidualRange& range, int bins) {
    Histogram h;
    if (bins <= 0)
        bins = std::clamp(static_cast<int>(std::ceil(2 * std::cbrt(static_cast<double>(range.finite)))), 10, 100);
    double span = range.max - range.min;
    if (!(span > 0)) {
        // All residuals equal: one bin centred on them.
        const double width = std::max(1.0, std::fabs(range.min) / 1000);
        h.from = range.min - width / 2;
        h.width = width;
        h.counts.assign(1, range.finite);
        return h;
    }
    h.from = range.min;
    h.width = span / bins;
    h.counts.assign(static_cast<std::size_t>(bins), 0);
    const double scale = bins / span;
    std::size_t* counts = h.counts.data();
    forEachResidual(grid, [&](const Index4&, double v) {
        if (!std::isfinite(v)) return;
        const int b = std::min(static_cast<int>((v - range.min) * scale), bins - 1);
        ++counts[std::max(b, 0)];
    });
    return h;
}

Scatter residualScatter(const ResultsGrid& grid, int along, const ResidualRange& range, int bands,
                        std::size_t keepAll) {
    Scatter s;
    const auto a = static_cast<std::size_t>(along);
    if (range.finite <= keepAll) {
        s.x.reserve(range.finite);
        s.residual.reserve(range.finite);
        forEachResidual(grid, [&](const Index4& i, double v) {
            if (!std::isfinite(v)) return;
            s.x.push_back(grid.value(along, i[a]));
            s.residual.push_back(v);
        });
        return s;
    }
    bands = std::max(bands, 1);
    const std::int32_t columns = grid.count(along);
    const double span = range.max - range.min;
    const double scale = span > 0 ? bands / span : 0;
    const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(bands);
    std::vector<double> kept(cells, NAN);
    std::vector<double> lo(static_cast<std::size_t>(columns), INFINITY), hi(static_cast<std::size_t>(columns), -INFINITY);
    forEachResidual(grid, [&](const Index4& i, double v) {
        if (!std::isfinite(v)) return;
        const auto c = static_cast<std::size_t>(i[a]);
        const int b = std::clamp(static_cast<int>((v - range.min) * scale), 0, bands - 1);
        double& cell = kept[c * static_cast<std::size_t>(bands) + static_cast<std::size_t>(b)];
        if (std::isnan(cell)) cell = v;
        if (v < lo[c]) lo[c] = v;
        if (v > hi[c]) hi[c] = v;
    });
    for (std::int32_t c = 0; c < columns; ++c) {
        const auto cu = static_cast<std::size_t>(c);
        if (!(lo[cu] <= hi[cu])) continue;
        // The extremes take the place of their bands' first residuals.
        const int bLo = std::clamp(static_cast<int>((lo[cu] - range.min) * scale), 0, bands - 1);
        const int bHi = std::clamp(static_cast<int>((hi[cu] - range.min) * scale), 0, bands - 1);
        kept[cu * static_cast<std::size_t>(bands) + static_cast<std::size_t>(bLo)] = lo[cu];
        kept[cu * static_cast<std::size_t>(bands) + static_cast<std::size_t>(bHi)] = hi[cu];
        const double x = grid.value(along, c);
        for (int b = 0; b < bands; ++b) {
            const double v = kept[cu * static_cast<std::size_t>(bands) + static_cast<std::size_t>(b)];
            if (std::isnan(v)) continue;
            s.x.push_back(x);
            s.residual.push_back(v);
        }
        // Both extremes in one band (a column of equal residuals) keep the largest; add the smallest.
        if (bLo == bHi && lo[cu] != hi[cu]) {
            s.x.push_back(x);
            s.residual.push_back(lo[cu]);
        }
    }
    return s;
}

} // namespace quorvel::plot
