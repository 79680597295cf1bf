#include "fit/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "fit/FitGrid.h"
#include "parallel/ThreadPool.h"

namespace quorvel::fit {

bool SquareMatrix::recreate(std::size_t order) noexcept {
    if (order != 0 && order > std::numeric_limits<std::size_t>::max() / order) return false;
    try {
        std::vector<double> fresh(order * order, 0.0);
        a_.swap(fresh);
    } catch (const std::bad_alloc&) {
        order_ = 0;
        a_.clear();
        return false;
    } catch (const std::length_error&) {
        order_ = 0;
        a_.clear();
        return false;
    }
    order_ = order;
    return true;
}

namespace {

// The literal loop, each statement abandoned on a fault: the exact rule, used when the fast pass
// met a non-finite number.
void buildGramChecked(const double* x, std::size_t points, double center, std::size_t order,
                      SquareMatrix& w) {
    double d = 0, a = 0, s = 0;
    for (std::size_t r = 0; r < order; ++r)
        for (std::size_t c = 0; c < order; ++c)
            w(r, c) = 0;
    for (std::size_t j = 0; j < points; ++j) {
        assignIfFinite(d, x[j] - center);
        a = 1;
        for (std::size_t r = 0; r < order; ++r) {
            assignIfFinite(s, a * a);
            for (std::size_t c = r; c < order; ++c) {
                assignIfFinite(w(r, c), w(r, c) + s);
                w(c, r) = w(r, c);
                assignIfFinite(s, s * d);
            }
            assignIfFinite(a, a * d);
        }
    }
}

// Up to this many neighbouring entries of one row are summed together, in registers.
constexpr std::size_t EntryGroup = 4;
// Values whose powers are formed together before they are added in.
constexpr std::size_t ValueBlock = 256;

// Entries (r, c0..c0+count-1) of the upper triangle, each summed over the values in ascending
// order. The products are the literal loop's: a = d^r from 1, s = a * a, then s * d per column;
// the powers past the group's last column are never needed. The powers of a block of values are
// independent of one another and formed side by side; only the additions form a chain.
bool buildGramEntries(const double* x, std::size_t points, double center, std::size_t r, std::size_t c0,
                      std::size_t count, double* out) {
    double sums[EntryGroup] = {0, 0, 0, 0};
    double d[ValueBlock], a[ValueBlock], s[EntryGroup][ValueBlock];
    const std::size_t lead = c0 - r;
    for (std::size_t j0 = 0; j0 < points; j0 += ValueBlock) {
        const std::size_t n = std::min(ValueBlock, points - j0);
        for (std::size_t b = 0; b < n; ++b) {
            d[b] = x[j0 + b] - center;
            a[b] = 1;
        }
        for (std::size_t q = 0; q < r; ++q)
            for (std::size_t b = 0; b < n; ++b)
                a[b] = a[b] * d[b];
        for (std::size_t b = 0; b < n; ++b)
            s[0][b] = a[b] * a[b];
        for (std::size_t q = 0; q < lead; ++q)
            for (std::size_t b = 0; b < n; ++b)
                s[0][b] = s[0][b] * d[b];
        for (std::size_t c = 1; c < count; ++c)
            for (std::size_t b = 0; b < n; ++b)
                s[c][b] = s[c - 1][b] * d[b];
        switch (count) {
        case 4:
            for (std::size_t b = 0; b < n; ++b) {
                sums[0] = sums[0] + s[0][b];
                sums[1] = sums[1] + s[1][b];
                sums[2] = sums[2] + s[2][b];
                sums[3] = sums[3] + s[3][b];
            }
            break;
        case 3:
            for (std::size_t b = 0; b < n; ++b) {
                sums[0] = sums[0] + s[0][b];
                sums[1] = sums[1] + s[1][b];
                sums[2] = sums[2] + s[2][b];
            }
            break;
        case 2:
            for (std::size_t b = 0; b < n; ++b) {
                sums[0] = sums[0] + s[0][b];
                sums[1] = sums[1] + s[1][b];
            }
            break;
        default:
            for (std::size_t b = 0; b < n; ++b)
                sums[0] = sums[0] + s[0][b];
            break;
        }
    }
    bool finite = true;
    for (std::size_t c = 0; c < count; ++c) {
        out[c] = sums[c];
        finite = finite && isFiniteNumber(sums[c]);
    }
    return finite;
}

} // namespace

GramBuild buildGram(const double* x, std::size_t points, double center, std::int32_t degree, SquareMatrix& w,
               ThreadPool* pool) {
    if (degree < 0) return GramBuild::NoMemory;
    const std::size_t order = static_cast<std::size_t>(degree) + 1;
    if (!w.recreate(order)) return GramBuild::NoMemory;

    // Every entry is its own sum, so groups of entries can go to different threads.
    struct Task {
        std::size_t r, c0, count;
    };
    std::vector<Task> tasks;
    for (std::size_t r = 0; r < order; ++r)
        for (std::size_t c0 = r; c0 < order; c0 += EntryGroup)
            tasks.push_back({r, c0, std::min(EntryGroup, order - c0)});
    std::vector<char> finite(tasks.size(), 1);
    auto run = [&](std::size_t t, int) {
        const Task& k = tasks[t];
        finite[t] = buildGramEntries(x, points, center, k.r, k.c0, k.count, &w(k.r, k.c0));
    };
    if (pool != nullptr && points * order >= (1u << 16))
        pool->parallelFor(tasks.size(), run);
    else
        for (std::size_t t = 0; t < tasks.size(); ++t)
            run(t, 0);

    if (std::find(finite.begin(), finite.end(), 0) != finite.end()) {
        buildGramChecked(x, points, center, order, w);
        return GramBuild::Built;
    }
    for (std::size_t r = 0; r < order; ++r)
        for (std::size_t c = r + 1; c < order; ++c)
            w(c, r) = w(r, c);
    return GramBuild::Built;
}

namespace {

// Offsets of the first entry of every line of the table along an axis, visited with the highest
// remaining axis outermost.
std::vector<std::size_t> lineStarts(const Table4& t, int axis) {
    std::vector<std::size_t> starts;
    int others[3];
    int n = 0;
    for (int m = 3; m >= 0; --m)
        if (m != axis) others[n++] = m;
    starts.reserve(t.size() / static_cast<std::size_t>(t.extent(axis)));
    for (std::int32_t a = 0; a < t.extent(others[0]); ++a)
        for (std::int32_t b = 0; b < t.extent(others[1]); ++b)
            for (std::int32_t c = 0; c < t.extent(others[2]); ++c)
                starts.push_back(t.stride(others[0]) * static_cast<std::size_t>(a) +
                                 t.stride(others[1]) * static_cast<std::size_t>(b) +
                                 t.stride(others[2]) * static_cast<std::size_t>(c));
    return starts;
}

} // namespace

AxisSolve solveAlongAxis(SquareMatrix& w, Table4& coef, int axis) {
    const std::size_t order = w.order();
    if (order == 0 || static_cast<std::size_t>(coef.extent(axis)) != order) return AxisSolve::Singular;
    const std::size_t step = coef.stride(axis);
    const std::vector<std::size_t> lines = lineStarts(coef, axis);
    double* b = coef.data();
    const std::size_t n = order - 1;

    double f = 0;
    for (std::size_t col = 0; col < n; ++col) {
        double m = std::fabs(w(col, col));
        std::size_t q = col;
        for (std::size_t i = col + 1; i <= n; ++i) {
            if (std::fabs(w(i, col)) > m) {
                m = std::fabs(w(i, col));
                q = i;
            }
        }
        if (m == 0) continue;
        if (q != col) {
            for (std::size_t c = 0; c <= n; ++c)
                std::swap(w(col, c), w(q, c));
            for (std::size_t s : lines)
                std::swap(b[s + col * step], b[s + q * step]);
        }
        for (std::size_t i = col + 1; i <= n; ++i) {
            assignIfFinite(f, w(i, col) / w(col, col));
            for (std::size_t c = col; c <= n; ++c)
                assignIfFinite(w(i, c), w(i, c) - f * w(col, c));
            for (std::size_t s : lines)
                assignIfFinite(b[s + i * step], b[s + i * step] - f * b[s + col * step]);
        }
    }

    for (std::size_t i = order; i-- > 0;) {
        if (w(i, i) == 0) return AxisSolve::Singular;
        for (std::size_t s : lines) {
            double sum = 0;
            for (std::size_t c = i + 1; c <= n; ++c)
                assignIfFinite(sum, sum + w(i, c) * b[s + c * step]);
            assignIfFinite(b[s + i * step], (b[s + i * step] - sum) / w(i, i));
        }
    }
    return AxisSolve::Solved;
}

} // namespace quorvel::fit
