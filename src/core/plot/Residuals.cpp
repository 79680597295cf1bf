/*
 * Reduces the residuals of a grid, given minus fitted, to a range, a histogram and a scatter plot.
 * The range, the histogram and a thinned scatter are computed piece by piece: each piece fills a
 * partial result of its own, possibly on another thread, and the calling thread merges them. The
 * range comes first and must belong to the same grid, since the other two take their scales from
 * it. ResidualCache keeps that order and computes each result on first request. Residuals that are
 * not finite are counted in the range and left out of the plots.
 */
#include "plot/Residuals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <system_error>

#include "fit/Compute.h"
#include "parallel/ThreadPool.h"

namespace quorvel::plot {

namespace {

// Calls f(index, residual) for the grid points p in [begin, end) of the flat grid order (variable
// 0 fastest), a line along variable 0 at a time; the index holds the point's four indices.
template <typename F> void forEachResidual(const ResultsGrid& g, std::size_t begin, std::size_t end, F&& f) {
    const auto n0 = static_cast<std::size_t>(g.count(0));
    const auto c1 = static_cast<std::size_t>(g.count(1)), c2 = static_cast<std::size_t>(g.count(2));
    std::size_t p = begin;
    while (p < end) {
        std::size_t line = p / n0;
        const std::size_t first = p % n0;
        Index4 i{};
        i[1] = static_cast<std::int32_t>(line % c1);
        line /= c1;
        i[2] = static_cast<std::int32_t>(line % c2);
        i[3] = static_cast<std::int32_t>(line / c2);
        // The range may begin or stop in the middle of a line, so the loop ends at whichever comes
        // first, the line's end or the range's.
        const std::size_t last = std::min(n0, first + (end - p));
        // Given and fitted values have strides of their own, so each needs its own line start;
        // along variable 0 both are read as neighbours.
        const double* gl = g.givenData() + g.givenStride(1) * static_cast<std::size_t>(i[1]) +
                           g.givenStride(2) * static_cast<std::size_t>(i[2]) +
                           g.givenStride(3) * static_cast<std::size_t>(i[3]);
        const double* fl = g.fittedData() + g.fittedStride(1) * static_cast<std::size_t>(i[1]) +
                           g.fittedStride(2) * static_cast<std::size_t>(i[2]) +
                           g.fittedStride(3) * static_cast<std::size_t>(i[3]);
        for (std::size_t j = first; j < last; ++j) {
            i[0] = static_cast<std::int32_t>(j);
            f(i, gl[j] - fl[j]);
        }
        p += last - first;
    }
}

// The grid cut into consecutive pieces, in order, so that results merged piece by piece come out
// as one pass in order would give them, whatever the number of threads.
struct Pieces {
    std::size_t count, size, total;
    // The size is rounded up so that the pieces cover every point: 200000 points make 3 pieces of
    // 66667, the last cut to 66666 by end(). Fewer than 131072 points make a single piece.
    explicit Pieces(const ResultsGrid& g, std::size_t most = 64) : total(g.pointCount()) {
        count = std::clamp<std::size_t>(total / 65536, 1, most);
        size = (total + count - 1) / count;
    }
    std::size_t begin(std::size_t c) const { return std::min(total, c * size); }
    std::size_t end(std::size_t c) const { return std::min(total, (c + 1) * size); }
};

// Runs body(piece) for every piece, on the fit's number of threads; falls back to this thread
// alone when no thread can be had.
void forEachPiece(const Pieces& pieces, const std::function<void(std::size_t)>& body) {
    // Several pieces may run at once, so a body may write only to its own piece's slot. A single
    // piece stays on the calling thread.
    const int threads = std::min<int>(fitThreads(), static_cast<int>(pieces.count));
    if (threads > 1) {
        try {
            parallel::corePool()->parallelFor(pieces.count, [&](std::size_t c, int) { body(c); });
            return;
        } catch (const std::system_error&) {
        }
    }
    // This starts again from piece 0, so a body has to overwrite its slot rather than add to it.
    for (std::size_t c = 0; c < pieces.count; ++c)
        body(c);
}

} // namespace

ResidualRange residualRange(const ResultsGrid& grid) {
    ResidualRange r;
    const Pieces pieces(grid);
    std::vector<double> los(pieces.count, INFINITY), his(pieces.count, -INFINITY);
    std::vector<std::size_t> finites(pieces.count, 0);
    forEachPiece(pieces, [&](std::size_t c) {
        // The infinities are neutral for min and max: a piece without a finite residual changes
        // nothing when merged.
        double lo = INFINITY, hi = -INFINITY;
        std::size_t finite = 0;
        forEachResidual(grid, pieces.begin(c), pieces.end(c), [&](const Index4&, double v) {
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                ++finite;
            }
        });
        los[c] = lo;
        his[c] = hi;
        finites[c] = finite;
    });
    double lo = INFINITY, hi = -INFINITY;
    std::size_t finite = 0;
    for (std::size_t c = 0; c < pieces.count; ++c) {
        lo = std::min(lo, los[c]);
        hi = std::max(hi, his[c]);
        finite += finites[c];
    }
    r.finite = finite;
    r.nonFinite = grid.pointCount() - finite;
    // Without a finite residual, min and max keep the defaults of ResidualRange rather than
    // becoming infinities.
    if (finite > 0) {
        r.min = lo;
        r.max = hi;
    }
    return r;
}

Histogram residualHistogram(const ResultsGrid& grid, const ResidualRange& range, int bins) {
    Histogram h;
    // 10000 finite residuals give 2 * 21.5, rounded up to 44 bins; a million would give 200 and
    // are held to 100.
    if (bins <= 0)
        bins = std::clamp(static_cast<int>(std::ceil(2 * std::cbrt(static_cast<double>(range.finite)))), 10,
                          100);
    double span = range.max - range.min;
    if (!(span > 0)) {
        // All residuals equal: one bin centred on them.
        const double width = std::max(1.0, std::fabs(range.min) / 1000);
        // Residuals all equal to 5000 get a width of 5 and a bin from 4997.5 to 5002.5; up to 1000
        // in size the width is 1.
        h.from = range.min - width / 2;
        h.width = width;
        h.counts.assign(1, range.finite);
        return h;
    }
    h.from = range.min;
    h.width = span / bins;
    h.counts.assign(static_cast<std::size_t>(bins), 0);
    const double scale = bins / span;
    const Pieces pieces(grid);
    std::vector<std::vector<std::size_t>> partial(pieces.count);
    forEachPiece(pieces, [&](std::size_t c) {
        std::vector<std::size_t> counts(static_cast<std::size_t>(bins), 0);
        forEachResidual(grid, pieces.begin(c), pieces.end(c), [&](const Index4&, double v) {
            if (!std::isfinite(v)) return;
            // The largest residual scales to bins itself and goes into the last bin: over 0 to 10
            // with 10 bins, 10 falls in bin 9, as 9.5 does.
            const int b = std::min(static_cast<int>((v - range.min) * scale), bins - 1);
            ++counts[static_cast<std::size_t>(std::max(b, 0))];
        });
        partial[c] = std::move(counts);
    });
    for (const auto& counts : partial)
        for (std::size_t b = 0; b < counts.size(); ++b)
            h.counts[b] += counts[b];
    return h;
}

Scatter residualScatter(const ResultsGrid& grid, int along, const ResidualRange& range, int bands,
                        std::size_t keepAll, int maxColumns) {
    Scatter s;
    const auto a = static_cast<std::size_t>(along);
    // Few enough points are all kept, in grid order, and need no columns or bands.
    if (range.finite <= keepAll) {
        s.x.reserve(range.finite);
        s.residual.reserve(range.finite);
        forEachResidual(grid, 0, grid.pointCount(), [&](const Index4& i, double v) {
            if (!std::isfinite(v)) return;
            s.x.push_back(grid.value(along, i[a]));
            s.residual.push_back(v);
        });
        return s;
    }
    // Columns are the variable's values, gathered into at most maxColumns equal spans of them.
    const std::int32_t columns = grid.count(along);
    std::size_t ncol = static_cast<std::size_t>(columns);
    const bool gathered = columns > std::max(maxColumns, 1);
    double xlo = grid.lowest(along), xscale = 0;
    if (gathered) {
        ncol = static_cast<std::size_t>(std::max(maxColumns, 1));
        const double xhi = grid.highest(along);
        // Values from 0 to 100 in 50 columns give a scale of 0.5: 30 goes to column 15, while 100
        // scales to 50 and is clamped to 49. When all values coincide the scale is 0 and they
        // share column 0.
        xscale = xhi > xlo ? static_cast<double>(ncol) / (xhi - xlo) : 0;
    }
    const double* xs = &grid.session().values(along)[0];
    const auto columnOf = [&](std::int32_t value) {
        if (!gathered) return static_cast<std::size_t>(value);
        return static_cast<std::size_t>(std::clamp(static_cast<std::int64_t>((xs[value] - xlo) * xscale),
                                                   std::int64_t{0}, static_cast<std::int64_t>(ncol) - 1));
    };
    // At most about 24000 points are kept, however many columns there are.
    const auto nb = std::clamp<std::size_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(bands, 1)), 24000 / ncol), 2, 1000);
    const double span = range.max - range.min;
    const double scale = span > 0 ? static_cast<double>(nb) / span : 0;
    // A span of 0 puts every residual in band 0; the largest otherwise scales to nb and is clamped
    // to nb - 1.
    const auto bandOf = [&](double v) {
        return static_cast<std::size_t>(
            std::clamp(static_cast<long long>((v - range.min) * scale), 0LL, static_cast<long long>(nb) - 1));
    };
    // One cell of the raster, or one extreme of a column. A negative value is the mark for empty;
    // r cannot serve, as it starts as NaN in a cell but as an infinity in an extreme.
    struct Kept {
        double r = NAN;
        std::int32_t value = -1; // index of the variable's value
    };
    // What one piece found: the first residual met in each cell, nb cells to a column, and the
    // smallest and largest of each column.
    struct Part {
        std::vector<Kept> kept, lo, hi;
    };
    // With 100 columns and 400 bands asked for, 24000 / 100 limits nb to 240, which makes 24000
    // cells.
    const std::size_t cells = ncol * nb;
    // Fewer pieces than elsewhere: each holds a raster of its own.
    const Pieces pieces(grid, static_cast<std::size_t>(std::clamp(fitThreads(), 1, 16)));
    std::vector<Part> parts(pieces.count);
    forEachPiece(pieces, [&](std::size_t p) {
        Part part{std::vector<Kept>(cells), std::vector<Kept>(ncol, Kept{INFINITY, -1}),
                  std::vector<Kept>(ncol, Kept{-INFINITY, -1})};
        forEachResidual(grid, pieces.begin(p), pieces.end(p), [&](const Index4& i, double v) {
            if (!std::isfinite(v)) return;
            const std::int32_t value = i[a];
            const std::size_t c = columnOf(value);
            Kept& cell = part.kept[c * nb + bandOf(v)];
            if (cell.value < 0) cell = {v, value};
            // Strict comparisons keep the first of equal extremes. The merge compares the same way
            // in piece order, so the number of pieces does not show in the result.
            if (v < part.lo[c].r) part.lo[c] = {v, value};
            if (v > part.hi[c].r) part.hi[c] = {v, value};
        });
        parts[p] = std::move(part);
    });
    // The first piece that met a band gives its residual, as one pass in order would.
    std::vector<Kept> kept(cells), lo(ncol, Kept{INFINITY, -1}), hi(ncol, Kept{-INFINITY, -1});
    for (const Part& part : parts) {
        for (std::size_t j = 0; j < cells; ++j)
            if (kept[j].value < 0) kept[j] = part.kept[j];
        for (std::size_t c = 0; c < ncol; ++c) {
            if (part.lo[c].r < lo[c].r) lo[c] = part.lo[c];
            if (part.hi[c].r > hi[c].r) hi[c] = part.hi[c];
        }
    }
    // The point gets the variable's own value, not the middle of its column, so gathering moves
    // nothing sideways.
    const auto emit = [&](const Kept& k) {
        s.x.push_back(grid.value(along, k.value));
        s.residual.push_back(k.r);
    };
    for (std::size_t c = 0; c < ncol; ++c) {
        // Any finite residual is below the starting INFINITY, so an unset lo means an empty
        // column, and a set lo means that hi is set too.
        if (lo[c].value < 0) continue;
        // The extremes take the place of their bands' first residuals.
        const std::size_t bLo = bandOf(lo[c].r), bHi = bandOf(hi[c].r);
        kept[c * nb + bLo] = lo[c];
        // This store must follow the one for lo: when both share a cell the largest has to win,
        // because the last step of the loop adds only the smallest.
        kept[c * nb + bHi] = hi[c];
        for (std::size_t b = 0; b < nb; ++b)
            if (kept[c * nb + b].value >= 0) emit(kept[c * nb + b]);
        // Both extremes in one band: the largest took its place; the smallest is added.
        if (bLo == bHi && (lo[c].r != hi[c].r || lo[c].value != hi[c].value)) emit(lo[c]);
    }
    return s;
}

// The histogram and the scatters ask for the range through here, so it is computed once, whichever
// result is wanted first. Nothing in these three methods renews a stored result.
const ResidualRange& ResidualCache::range() {
    if (!range_) range_ = residualRange(grid_);
    return *range_;
}

const Histogram& ResidualCache::histogram() {
    if (!histogram_) histogram_ = residualHistogram(grid_, range());
    return *histogram_;
}

const Scatter& ResidualCache::scatter(int along) {
    // Each variable has a slot of its own, so asking for one scatter does not compute the others.
    auto& s = scatter_[static_cast<std::size_t>(along)];
    if (!s) s = residualScatter(grid_, along, range());
    return *s;
}

} // namespace quorvel::plot
