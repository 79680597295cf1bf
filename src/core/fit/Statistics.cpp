#include "fit/Statistics.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "fit/ScratchBuffer.h"
#include "fit/ThreadPool.h"

namespace quorvel::fit {

namespace {

// The four sums of the statistics are independent chains, each in the visiting order; they run
// side by side on four threads, each exactly as the sequential loop would form it.
enum Chain { SumEst, SumSqReg, SumSqRes, SumSqTot, ChainCount };

template <bool Checked>
void runChain(int chain, const double* y, const double* est, std::size_t count, double avg, double& sum) {
    double a = sum;
    switch (chain) {
    case SumEst:
        for (std::size_t i = 0; i < count; ++i) {
            if constexpr (Checked)
                assignIfFinite(a, a + est[i]);
            else
                a = a + est[i];
        }
        break;
    case SumSqReg:
        for (std::size_t i = 0; i < count; ++i) {
            const double t = avg - est[i];
            if constexpr (Checked)
                assignIfFinite(a, a + t * t);
            else
                a = a + t * t;
        }
        break;
    case SumSqRes:
        for (std::size_t i = 0; i < count; ++i) {
            const double t = y[i] - est[i];
            if constexpr (Checked)
                assignIfFinite(a, a + t * t);
            else
                a = a + t * t;
        }
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            const double t = avg - y[i];
            if constexpr (Checked)
                assignIfFinite(a, a + t * t);
            else
                a = a + t * t;
        }
        break;
    }
    sum = a;
}

// Runs the chains flagged in `wanted` over the grid in the statistics' order. With more than one
// variable that order runs across memory, so blocks of variable 0's index are gathered into
// visiting order first, the next block while the chains work on the current one.
template <bool Checked>
bool runChains(const FitGrid& g, const GridView& funVal, const Table4& funEst, double avg, const bool* wanted,
               double* sums, ThreadPool& pool) {
    const std::size_t n0 = g.points(0);
    const std::size_t n1 = g.points(1), n2 = g.points(2), n3 = g.points(3);
    const std::size_t inner = n1 * n2 * n3;
    if (inner == 1) {
        pool.parallelFor(ChainCount, [&](std::size_t c, int) {
            if (wanted[c])
                runChain<Checked>(static_cast<int>(c), funVal.data, funEst.data(), n0, avg, sums[c]);
        });
        return true;
    }

    // Gathered tables of given and fitted values, two of them when there is room to overlap the
    // gathering with the sums: all of it within one table of the grid's size.
    // A block is at least two cache lines of each row, and long enough that handing out its work
    // costs little beside it.
    const bool overlap = n0 >= 8;
    const std::size_t longer = std::max<std::size_t>(16, (std::size_t{1} << 18) / inner);
    const std::size_t block = overlap ? std::min(longer, n0 / 4) : std::max<std::size_t>(1, n0 / 2);
    const std::size_t tables = overlap ? 2 : 1;
    ScratchBuffer store;
    if (!store.allocate(2 * tables * block * inner, pool)) return false;
    auto givenOf = [&](std::size_t t) { return store.data() + 2 * t * block * inner; };
    auto fittedOf = [&](std::size_t t) { return store.data() + (2 * t + 1) * block * inner; };

    // The gathering is a transpose: it goes tile by tile so that both the rows it reads and the
    // stretches of visiting order it writes stay in cache.
    const double* est = funEst.data();
    const std::size_t es1 = funEst.stride(1), es2 = funEst.stride(2), es3 = funEst.stride(3);
    const std::size_t t1 = 16, t2 = n3 == 1 ? 16 : 1, t3 = 16;
    const std::size_t tiles1 = (n1 + t1 - 1) / t1, tiles2 = (n2 + t2 - 1) / t2, tiles3 = (n3 + t3 - 1) / t3;
    const std::size_t gatherTasks = tiles1 * tiles2 * tiles3;
    auto gather = [&](std::size_t first, std::size_t t, std::size_t tile) {
        const std::size_t count = std::min(block, n0 - first);
        double* ys = givenOf(t);
        double* fs = fittedOf(t);
        const std::size_t a1 = tile % tiles1 * t1, a2 = tile / tiles1 % tiles2 * t2,
                          a3 = tile / (tiles1 * tiles2) * t3;
        const std::size_t e1 = std::min(n1, a1 + t1), e2 = std::min(n2, a2 + t2), e3 = std::min(n3, a3 + t3);
        for (std::size_t i3 = a3; i3 < e3; ++i3)
            for (std::size_t i2 = a2; i2 < e2; ++i2)
                for (std::size_t i1 = a1; i1 < e1; ++i1) {
                    const std::size_t m = (i1 * n2 + i2) * n3 + i3;
                    const double* y = funVal.data + funVal.at(i1, i2, i3) + first;
                    const double* f = est + es1 * i1 + es2 * i2 + es3 * i3 + first;
                    for (std::size_t b = 0; b < count; ++b) {
                        ys[b * inner + m] = y[b];
                        fs[b * inner + m] = f[b];
                    }
                }
    };

    pool.parallelFor(gatherTasks, [&](std::size_t task, int) { gather(0, 0, task); });
    for (std::size_t first = 0, t = 0; first < n0; first += block) {
        const std::size_t count = std::min(block, n0 - first);
        const std::size_t next = first + block;
        const bool prefetch = overlap && next < n0;
        pool.parallelFor(ChainCount + (prefetch ? gatherTasks : 0), [&](std::size_t c, int) {
            if (c >= ChainCount)
                gather(next, 1 - t, c - ChainCount);
            else if (wanted[c])
                runChain<Checked>(static_cast<int>(c), givenOf(t), fittedOf(t), count * inner, avg, sums[c]);
        });
        if (overlap) {
            t = 1 - t;
        } else if (next < n0) {
            pool.parallelFor(gatherTasks, [&](std::size_t task, int) { gather(next, 0, task); });
        }
    }
    return true;
}

} // namespace

double sumGiven(const FitGrid& g, const GridView& funVal) {
    const std::size_t n0 = g.points(0);
    double sy = 0;
    for (std::size_t i3 = 0; i3 < g.points(3); ++i3)
        for (std::size_t i2 = 0; i2 < g.points(2); ++i2)
            for (std::size_t i1 = 0; i1 < g.points(1); ++i1) {
                const double* y = funVal.data + funVal.at(i1, i2, i3);
                double s = sy;
                for (std::size_t i = 0; i < n0; ++i)
                    s = s + y[i];
                sy = s;
            }
    if (isFiniteNumber(sy)) return sy;

    sy = 0;
    for (std::size_t i3 = 0; i3 < g.points(3); ++i3)
        for (std::size_t i2 = 0; i2 < g.points(2); ++i2)
            for (std::size_t i1 = 0; i1 < g.points(1); ++i1) {
                const double* y = funVal.data + funVal.at(i1, i2, i3);
                for (std::size_t i = 0; i < n0; ++i)
                    assignIfFinite(sy, sy + y[i]);
            }
    return sy;
}

bool computeStatistics(const FitGrid& g, const GridView& funVal, const Table4& funEst, double sy,
                       FitStatistics& out, ThreadPool& pool) {
    const double n = static_cast<double>(g.numData);
    const double avg = sy / n;

    double sums[ChainCount] = {0, 0, 0, 0};
    bool all[ChainCount] = {true, true, true, true};
    if (!runChains<false>(g, funVal, funEst, avg, all, sums, pool)) return false;
    // A chain that met a fault is formed again with each faulting addition skipped.
    bool redo[ChainCount];
    bool any = false;
    for (int c = 0; c < ChainCount; ++c) {
        redo[c] = !isFiniteNumber(sums[c]);
        if (redo[c]) sums[c] = 0;
        any = any || redo[c];
    }
    if (any && !runChains<true>(g, funVal, funEst, avg, redo, sums, pool)) return false;

    auto finiteOrZero = [](double v) { return isFiniteNumber(v) ? v : 0.0; };
    out.AvgFunGiven = finiteOrZero(avg);
    out.SumSqResid = sums[SumSqRes];
    out.AvgFunEst = finiteOrZero(sums[SumEst] / n);
    out.CorrCoef = sums[SumSqTot] == 0 ? 1.0 : finiteOrZero(std::sqrt(sums[SumSqReg] / sums[SumSqTot]));
    const std::int32_t dof = g.numData - 2;
    out.StdError = dof > 0 ? finiteOrZero(std::sqrt(sums[SumSqRes] / static_cast<double>(dof))) : 0.0;
    return true;
}

} // namespace quorvel::fit
