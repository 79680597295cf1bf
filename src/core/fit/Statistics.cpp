#include "fit/Statistics.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "fit/ThreadPool.h"

namespace quorvel::fit {

namespace {

// The sums of one stretch of points in visiting order; plain arithmetic on the fast path, each
// addition abandoned on a fault on the checked one.
struct Sums {
    double se = 0, ssr = 0, ssq = 0, sst = 0;

    void add(const double* y, const double* est, std::size_t count, double avg) {
        double a = se, b = ssr, c = ssq, d = sst;
        for (std::size_t i = 0; i < count; ++i) {
            const double f = est[i], g = y[i];
            a = a + f;
            b = b + (avg - f) * (avg - f);
            c = c + (g - f) * (g - f);
            d = d + (avg - g) * (avg - g);
        }
        se = a, ssr = b, ssq = c, sst = d;
    }
    void addChecked(const double* y, const double* est, std::size_t count, double avg) {
        for (std::size_t i = 0; i < count; ++i) {
            const double f = est[i], g = y[i];
            assignIfFinite(se, se + f);
            assignIfFinite(ssr, ssr + (avg - f) * (avg - f));
            assignIfFinite(ssq, ssq + (g - f) * (g - f));
            assignIfFinite(sst, sst + (avg - g) * (avg - g));
        }
    }
    bool finite() const {
        return isFiniteNumber(se) && isFiniteNumber(ssr) && isFiniteNumber(ssq) && isFiniteNumber(sst);
    }
};

// Visits the grid in the statistics' order, handing the values over in stretches. With more than
// one variable the order runs across memory, so blocks of variable 0's index are first gathered
// (in parallel) into visiting order.
template <typename Visit>
bool visitInOrder(const FitGrid& g, const GridView& funVal, const Table4& funEst, ThreadPool& pool,
                  Visit&& visit) {
    const std::size_t n0 = g.points(0);
    const std::size_t n1 = g.points(1), n2 = g.points(2), n3 = g.points(3);
    const std::size_t inner = n1 * n2 * n3;
    const double* est = funEst.data();
    if (inner == 1) {
        visit(funVal.data, est, n0);
        return true;
    }

    // Two gathered tables, given and fitted, of `block` values of index 0 each: within a grid's size.
    const std::size_t block = std::clamp<std::size_t>(n0 / 2, 1, 16);
    std::unique_ptr<double[]> store(new (std::nothrow) double[2 * block * inner]);
    if (!store) return false;
    double* ys = store.get();
    double* es = store.get() + block * inner;
    const std::size_t es1 = funEst.stride(1), es2 = funEst.stride(2), es3 = funEst.stride(3);

    const std::size_t slabs = n1 * n2;
    const std::size_t perTask = std::max<std::size_t>(1, 8192 / (n3 * block));
    for (std::size_t first = 0; first < n0; first += block) {
        const std::size_t count = std::min(block, n0 - first);
        pool.parallelFor((slabs + perTask - 1) / perTask, [&](std::size_t task, int) {
            const std::size_t last = std::min(slabs, (task + 1) * perTask);
            for (std::size_t slab = task * perTask; slab < last; ++slab) {
                const std::size_t i1 = slab / n2, i2 = slab % n2;
                for (std::size_t i3 = 0; i3 < n3; ++i3) {
                    const std::size_t m = slab * n3 + i3;
                    const double* y = funVal.data + funVal.at(i1, i2, i3) + first;
                    const double* f = est + es1 * i1 + es2 * i2 + es3 * i3 + first;
                    for (std::size_t b = 0; b < count; ++b) {
                        ys[b * inner + m] = y[b];
                        es[b * inner + m] = f[b];
                    }
                }
            }
        });
        for (std::size_t b = 0; b < count; ++b)
            visit(ys + b * inner, es + b * inner, inner);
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

    Sums sums;
    if (!visitInOrder(g, funVal, funEst, pool, [&](const double* y, const double* f, std::size_t count) {
            sums.add(y, f, count, avg);
        }))
        return false;
    if (!sums.finite()) {
        sums = Sums();
        if (!visitInOrder(g, funVal, funEst, pool, [&](const double* y, const double* f, std::size_t count) {
                sums.addChecked(y, f, count, avg);
            }))
            return false;
    }

    auto finiteOrZero = [](double v) { return isFiniteNumber(v) ? v : 0.0; };
    out.AvgFunGiven = finiteOrZero(avg);
    out.SumSqResid = sums.ssq;
    out.AvgFunEst = finiteOrZero(sums.se / n);
    out.CorrCoef = sums.sst == 0 ? 1.0 : finiteOrZero(std::sqrt(sums.ssr / sums.sst));
    const std::int32_t dof = g.numData - 2;
    out.StdError = dof > 0 ? finiteOrZero(std::sqrt(sums.ssq / static_cast<double>(dof))) : 0.0;
    return true;
}

} // namespace quorvel::fit
