#include "fit/Statistics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "fit/TwoSum.h"
#include "parallel/ScratchBuffer.h"
#include "parallel/ThreadPool.h"

namespace quorvel::fit {

namespace {

enum Chain { SumEst, SumSqReg, SumSqRes, SumSqTot, ChainCount };
constexpr unsigned AllChains = 0xF;
constexpr unsigned EstChains = (1u << SumEst) | (1u << SumSqReg);
constexpr unsigned GivenChains = (1u << SumSqRes) | (1u << SumSqTot);

// The squares need nothing of the sums, so they are formed a piece at a time in vector loops; the
// loop that follows holds only the additions, whose chains are independent and so overlap.
constexpr std::size_t Piece = 256;
constexpr std::size_t Prefetch = 1024;

// The gathered blocks of the grid in visiting order stay within this many bytes, so that what the
// gathering writes is still in cache when the sums read it.
constexpr std::size_t GatherBytes = std::size_t{2} << 20;

template <bool Checked> QUORVEL_INLINE void add(double& sum, double term) {
    if constexpr (Checked)
        assignIfFinite(sum, sum + term);
    else
        sum = sum + term;
}

// Adds `count` points of given and fitted values, in order, to the chains of `Mask`.
template <bool Checked, unsigned Mask>
QUORVEL_INLINE void addChainsBody(const double* y, const double* est, std::size_t count, double avg, double* sums) {
    double a0 = sums[SumEst], a1 = sums[SumSqReg], a2 = sums[SumSqRes], a3 = sums[SumSqTot];
    alignas(64) double reg[Piece], res[Piece], tot[Piece];
    for (std::size_t start = 0; start < count; start += Piece) {
        const std::size_t n = std::min(Piece, count - start);
        const double* ys = y + start;
        const double* fs = est + start;
        // A core's own stream is not fetched ahead by the hardware fast enough here, so the
        // lines of a piece 8 KB on are asked for now.
        for (std::size_t line = 0; line < Piece; line += 8) {
            __builtin_prefetch(fs + Prefetch + line);
            if constexpr ((Mask & GivenChains) != 0) __builtin_prefetch(ys + Prefetch + line);
        }
        if constexpr ((Mask & (1u << SumSqReg)) != 0)
            for (std::size_t i = 0; i < n; ++i) {
                const double t = avg - fs[i];
                reg[i] = t * t;
            }
        if constexpr ((Mask & (1u << SumSqRes)) != 0)
            for (std::size_t i = 0; i < n; ++i) {
                const double t = ys[i] - fs[i];
                res[i] = t * t;
            }
        if constexpr ((Mask & (1u << SumSqTot)) != 0)
            for (std::size_t i = 0; i < n; ++i) {
                const double t = avg - ys[i];
                tot[i] = t * t;
            }
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr ((Mask & (1u << SumEst)) != 0) add<Checked>(a0, fs[i]);
            if constexpr ((Mask & (1u << SumSqReg)) != 0) add<Checked>(a1, reg[i]);
            if constexpr ((Mask & (1u << SumSqRes)) != 0) add<Checked>(a2, res[i]);
            if constexpr ((Mask & (1u << SumSqTot)) != 0) add<Checked>(a3, tot[i]);
        }
    }
    if constexpr ((Mask & (1u << SumEst)) != 0) sums[SumEst] = a0;
    if constexpr ((Mask & (1u << SumSqReg)) != 0) sums[SumSqReg] = a1;
    if constexpr ((Mask & (1u << SumSqRes)) != 0) sums[SumSqRes] = a2;
    if constexpr ((Mask & (1u << SumSqTot)) != 0) sums[SumSqTot] = a3;
}

// The squares in vector loops as wide as the processor has; each clone gives the same bits, since
// every difference, square and sum is rounded on its own.
template <bool Checked, unsigned Mask>
void addChainsPlain(const double* y, const double* est, std::size_t count, double avg, double* sums) {
    addChainsBody<Checked, Mask>(y, est, count, avg, sums);
}
template <bool Checked, unsigned Mask>
QUORVEL_FMA_TARGET void addChainsFma(const double* y, const double* est, std::size_t count, double avg, double* sums) {
    addChainsBody<Checked, Mask>(y, est, count, avg, sums);
}
template <bool Checked, unsigned Mask>
QUORVEL_AVX512_TARGET void addChainsAvx512(const double* y, const double* est, std::size_t count, double avg,
                                           double* sums) {
    addChainsBody<Checked, Mask>(y, est, count, avg, sums);
}
template <bool Checked, unsigned Mask>
void addChains(const double* y, const double* est, std::size_t count, double avg, double* sums) {
    switch (fitClone()) {
    case Clone::Avx512: addChainsAvx512<Checked, Mask>(y, est, count, avg, sums); break;
    case Clone::Fma: addChainsFma<Checked, Mask>(y, est, count, avg, sums); break;
    default: addChainsPlain<Checked, Mask>(y, est, count, avg, sums); break;
    }
}

// The chains of one stretch of the visiting order: all four in one loop on a single thread, or
// split over two threads (those of the fitted values alone, those of the given values) or four,
// since a core runs only so many additions at once beside the squares and the loads.
template <bool Checked> struct ChainRun {
    std::size_t parts; // 1, 2 or 4
    std::size_t tasks() const { return parts; }
    void operator()(std::size_t task, const double* y, const double* est, std::size_t count, double avg,
                    double* sums) const {
        if (parts == 1)
            addChains<Checked, AllChains>(y, est, count, avg, sums);
        else if (parts == 2)
            task == 0 ? addChains<Checked, EstChains>(y, est, count, avg, sums)
                      : addChains<Checked, GivenChains>(y, est, count, avg, sums);
        else if (task == SumEst)
            addChains<Checked, 1u << SumEst>(y, est, count, avg, sums);
        else if (task == SumSqReg)
            addChains<Checked, 1u << SumSqReg>(y, est, count, avg, sums);
        else if (task == SumSqRes)
            addChains<Checked, 1u << SumSqRes>(y, est, count, avg, sums);
        else
            addChains<Checked, 1u << SumSqTot>(y, est, count, avg, sums);
    }
};

// The scratch of the gathering is kept from one fit to the next of the same shape: a fit computed
// again then touches no new memory.
std::mutex scratchMutex;
parallel::ScratchBuffer scratch;

// Runs the chains over the grid in the statistics' order: variable 0's index outermost. With more
// than one variable that order runs across memory, so blocks of consecutive values of variable 0
// are gathered into visiting order by the other threads while the chains work on the block before.
template <bool Checked>
bool runChains(const FitGrid& g, const GridView& funVal, const Table4& funEst, double avg, double* sums,
               ThreadPool& pool) {
    const std::size_t n0 = g.points(0);
    const std::size_t n1 = g.points(1), n2 = g.points(2), n3 = g.points(3);
    const std::size_t inner = n1 * n2 * n3;
    if (inner == 1) {
        // Nothing to gather: every thread that helps takes chains of its own.
        const ChainRun<Checked> chains{pool.size() >= 4 ? 4u : pool.size() >= 2 ? 2u : 1u};
        pool.parallelFor(chains.tasks(), [&](std::size_t task, int) {
            chains(task, funVal.data, funEst.data(), n0, avg, sums);
        });
        return true;
    }
    // With threads to spare, each chain gets one of its own beside the gatherers.
    const ChainRun<Checked> chains{pool.size() >= 8 ? 4u : pool.size() >= 2 ? 2u : 1u};

    // Two tables of given and fitted values when other threads can gather one while the chains
    // read the other. A block holds eight values of variable 0 where the grid allows, so that the
    // gathering uses whole lines of memory, and a small grid takes its blocks within cache.
    const bool overlap = pool.size() >= 3 && n0 >= 2;
    const std::size_t tables = overlap ? 2 : 1;
    const std::size_t perValue = 2 * tables * sizeof(double) * inner;
    const std::size_t lineWide = std::min<std::size_t>(8, std::max<std::size_t>(1, n0 / (2 * tables)));
    std::size_t block = std::min(n0, std::max(lineWide, GatherBytes / perValue));
    // The first block is gathered before any chain can start: a quarter of the grid at most.
    if (overlap) block = std::min(block, std::max(lineWide, (n0 + 3) / 4));
    if (!scratch.keep(2 * tables * block * inner, pool)) return false;
    auto givenOf = [&](std::size_t t) { return scratch.data() + 2 * t * block * inner; };
    auto fittedOf = [&](std::size_t t) { return scratch.data() + (2 * t + 1) * block * inner; };

    // The gathering is a transpose, done tile by tile: the rows of a tile are asked of memory one
    // step ahead, and each value of the block is written as runs of consecutive positions.
    const double* est = funEst.data();
    const std::size_t es1 = funEst.stride(1), es2 = funEst.stride(2), es3 = funEst.stride(3);
    // Positions run consecutively in visiting order along the last axis in use. A tile takes a
    // stretch of that axis for up to eight neighbouring values of variable 1, whose rows share
    // pages of memory, for one value of the axis between.
    const int run = n3 > 1 ? 3 : n2 > 1 ? 2 : 1;
    const std::size_t runLength = run == 3 ? n3 : run == 2 ? n2 : n1;
    const std::size_t tileRun = std::min<std::size_t>(runLength, 32);
    const std::size_t runs = (runLength + tileRun - 1) / tileRun;
    const std::size_t across = run == 1 ? 1 : 8;
    const std::size_t blocks1 = run == 1 ? 1 : (n1 + across - 1) / across;
    const std::size_t between = run == 3 ? n2 : 1;
    const std::size_t gatherTasks = between * blocks1 * runs;
    auto gather = [&](std::size_t first, std::size_t count, std::size_t t, std::size_t task) {
        double* ys = givenOf(t);
        double* fs = fittedOf(t);
        const std::size_t r0 = task % runs * tileRun, r1 = std::min(runLength, r0 + tileRun);
        const std::size_t b1 = task / runs % blocks1, i2 = run == 3 ? task / (runs * blocks1) : 0;
        const std::size_t first1 = run == 1 ? 0 : b1 * across;
        const std::size_t last1 = run == 1 ? 1 : std::min(n1, first1 + across);
        auto row = [&](std::size_t a, std::size_t r, std::size_t& m, std::size_t& fy, std::size_t& fe) {
            const std::size_t j1 = run == 1 ? r : a, j2 = run == 2 ? r : i2, j3 = run == 3 ? r : 0;
            m = (j1 * n2 + j2) * n3 + j3;
            fy = funVal.at(j1, j2, j3) + first;
            fe = es1 * j1 + es2 * j2 + es3 * j3 + first;
        };
        // Eight values of a row at a time (one line), so that the lines being written stay few.
        for (std::size_t b0 = 0; b0 < count; b0 += 8) {
            const std::size_t bEnd = std::min(count, b0 + 8);
            // The rows to read and the lines to write are asked for one step ahead: the lines
            // written are far apart, and each would otherwise hold up the stores behind it.
            auto ask = [&](std::size_t a) {
                std::size_t m = 0, fy = 0, fe = 0;
                for (std::size_t r = r1; r-- > r0;) {
                    row(a, r, m, fy, fe);
                    __builtin_prefetch(funVal.data + fy + b0);
                    __builtin_prefetch(est + fe + b0);
                }
                for (std::size_t b = b0; b < bEnd; ++b)
                    for (std::size_t k = 0; k < r1 - r0; k += 8) {
                        __builtin_prefetch(ys + b * inner + m + k, 1);
                        __builtin_prefetch(fs + b * inner + m + k, 1);
                    }
            };
            ask(first1);
            for (std::size_t a = first1; a < last1; ++a) {
                if (a + 1 < last1) ask(a + 1);
                for (std::size_t r = r0; r < r1; ++r) {
                    std::size_t m, fy, fe;
                    row(a, r, m, fy, fe);
                    const double* y = funVal.data + fy;
                    const double* f = est + fe;
                    for (std::size_t b = b0; b < bEnd; ++b) {
                        ys[b * inner + m] = y[b];
                        fs[b * inner + m] = f[b];
                    }
                }
            }
        }
    };

    // While the first block is gathered no chain runs, so the blocks start small and double up
    // to the full size: each is gathered while the chains read the one before, half its size.
    auto sizeAfter = [&](std::size_t size) { return overlap ? std::min(block, 2 * size) : block; };
    std::size_t count = overlap ? std::min(block, std::max(lineWide, (n0 + 31) / 32)) : block;
    count = std::min(count, n0);
    pool.parallelFor(gatherTasks, [&](std::size_t task, int) { gather(0, count, 0, task); });
    for (std::size_t first = 0, t = 0; first < n0;) {
        const std::size_t next = first + count;
        const std::size_t nextCount = std::min(sizeAfter(count), n0 - std::min(n0, next));
        const bool ahead = overlap && next < n0;
        // The chains come first among the chunks, so they start at once on threads of their own.
        pool.parallelFor(chains.tasks() + (ahead ? gatherTasks : 0), [&](std::size_t c, int) {
            if (c >= chains.tasks())
                gather(next, nextCount, 1 - t, c - chains.tasks());
            else
                chains(c, givenOf(t), fittedOf(t), count * inner, avg, sums);
        });
        if (overlap) {
            t = 1 - t;
        } else if (next < n0) {
            pool.parallelFor(gatherTasks, [&](std::size_t task, int) { gather(next, nextCount, 0, task); });
        }
        first = next;
        count = nextCount;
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
    return sumGivenChecked(g, funVal);
}

double sumGivenChecked(const FitGrid& g, const GridView& funVal) {
    const std::size_t n0 = g.points(0);
    double sy = 0;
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

    std::lock_guard<std::mutex> lock(scratchMutex);
    double sums[ChainCount] = {0, 0, 0, 0};
    if (!runChains<false>(g, funVal, funEst, avg, sums, pool)) return false;
    // A chain that met a fault is formed again with each faulting addition skipped; a chain that
    // ended finite never met one, so forming it again that way changes nothing.
    bool any = false;
    for (double s : sums)
        any = any || !isFiniteNumber(s);
    if (any) {
        double checked[ChainCount] = {0, 0, 0, 0};
        if (!runChains<true>(g, funVal, funEst, avg, checked, pool)) return false;
        std::copy(checked, checked + ChainCount, sums);
    }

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
