#include "fit/StableCoefficients.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include <qd/dd_real.h>

#include "fit/PseudoInverse.h"
#include "fit/ThreadPool.h"
#include "fit/TwoSum.h"

namespace quorvel::fit {

namespace {

// As in the right-hand sides: fixed lanes and chunks, so the rounding depends only on the shape.
constexpr std::size_t Lanes = 8;
constexpr std::size_t ChunkLength = 4096;
constexpr std::size_t TaskElements = 1u << 16;
constexpr std::size_t PowerBlock = 256;
constexpr std::size_t MaxTable = 1u << 21;
// A table between the axes that does not fit the scratch table may have its own up to this size.
constexpr std::size_t MaxOwnTable = 1u << 20;

// (s, c) += y * (th + tl) for y a double: the product's rounding error is kept exactly, the
// sum's by a two-sum; the low part's product is far below the result's last digit.
QUORVEL_INLINE void addProduct(double& s, double& c, double y, double th, double tl) {
    double h, e, t, r;
    twoProd(y, th, h, e);
    twoSum(s, h, t, r);
    s = t;
    c = c + ((r + e) + y * tl);
}

// (s, c) += (xh + xl) * (ah + al).
QUORVEL_INLINE void addProductDD(double& s, double& c, double xh, double xl, double ah, double al) {
    double h, e, t, r;
    twoProd(xh, ah, h, e);
    e = e + (xh * al + xl * ah);
    twoSum(s, h, t, r);
    s = t;
    c = c + (r + e);
}

QUORVEL_INLINE dd_real pair(double s, double c) {
    double h, l;
    twoSum(s, c, h, l);
    return dd_real(h, l);
}

// Lane sums, value i in lane i % Lanes, of y against G terms of a table laid out term by term.
template <int G>
QUORVEL_INLINE void groupSums(const double* y, std::size_t count, const double* th, const double* tl,
                              std::size_t stride, double* S, double* C) {
    double s[G][Lanes], c[G][Lanes];
    for (int j = 0; j < G; ++j)
        for (std::size_t l = 0; l < Lanes; ++l) {
            s[j][l] = S[static_cast<std::size_t>(j) * Lanes + l];
            c[j][l] = C[static_cast<std::size_t>(j) * Lanes + l];
        }
    std::size_t i = 0;
    for (; i + Lanes <= count; i += Lanes)
        for (int j = 0; j < G; ++j) {
            const double* h = th + static_cast<std::size_t>(j) * stride + i;
            const double* lo = tl + static_cast<std::size_t>(j) * stride + i;
            for (std::size_t l = 0; l < Lanes; ++l)
                addProduct(s[j][l], c[j][l], y[i + l], h[l], lo[l]);
        }
    for (std::size_t l = 0; i < count; ++i, ++l)
        for (int j = 0; j < G; ++j)
            addProduct(s[j][l], c[j][l], y[i], th[static_cast<std::size_t>(j) * stride + i],
                       tl[static_cast<std::size_t>(j) * stride + i]);
    for (int j = 0; j < G; ++j)
        for (std::size_t l = 0; l < Lanes; ++l) {
            S[static_cast<std::size_t>(j) * Lanes + l] = s[j][l];
            C[static_cast<std::size_t>(j) * Lanes + l] = c[j][l];
        }
}

// S/C[p * Lanes + lane] += the lane sums of y[0..count) times term p of the table; M[lane] keeps
// the largest |y| of its lane. Which terms go together changes nothing in any one sum.
template <int Wide>
QUORVEL_INLINE void accumulateBody(const double* y, std::size_t count, const double* th, const double* tl,
                                   std::size_t stride, std::size_t terms, double* S, double* C, double* M) {
    std::size_t i = 0;
    for (; i + Lanes <= count; i += Lanes)
        for (std::size_t l = 0; l < Lanes; ++l) {
            const double a = std::fabs(y[i + l]);
            M[l] = M[l] < a ? a : M[l];
        }
    for (std::size_t l = 0; i < count; ++i, ++l) {
        const double a = std::fabs(y[i]);
        M[l] = M[l] < a ? a : M[l];
    }
    for (std::size_t pb = 0; pb < terms; pb += Wide) {
        const std::size_t g = std::min<std::size_t>(Wide, terms - pb);
        const double* h = th + pb * stride;
        const double* lo = tl + pb * stride;
        double* s = S + pb * Lanes;
        double* c = C + pb * Lanes;
        if (Wide >= 4 && g == 4)
            groupSums<4>(y, count, h, lo, stride, s, c);
        else if (Wide >= 3 && g == 3)
            groupSums<3>(y, count, h, lo, stride, s, c);
        else if (g == 2)
            groupSums<2>(y, count, h, lo, stride, s, c);
        else
            groupSums<1>(y, count, h, lo, stride, s, c);
    }
}

QUORVEL_CLONES(accumulate,
               (const double* y, std::size_t count, const double* th, const double* tl, std::size_t stride,
                std::size_t terms, double* S, double* C, double* M),
               (y, count, th, tl, stride, terms, S, C, M))

// HS/HC[t * Lanes + lane] += the lane sums of the dd powers t of a block, for G powers at once
// so that their chains of additions overlap.
template <int G>
QUORVEL_INLINE void addPowerGroup(const double* ph, const double* pl, std::size_t count, std::size_t stride,
                                  double* HS, double* HC) {
    double s[G][Lanes], c[G][Lanes];
    for (int j = 0; j < G; ++j)
        for (std::size_t l = 0; l < Lanes; ++l) {
            s[j][l] = HS[static_cast<std::size_t>(j) * Lanes + l];
            c[j][l] = HC[static_cast<std::size_t>(j) * Lanes + l];
        }
    auto add = [](double& sum, double& err, double h, double lo) {
        double r, e;
        twoSum(sum, h, r, e);
        sum = r;
        err = err + (e + lo);
    };
    std::size_t i = 0;
    for (; i + Lanes <= count; i += Lanes)
        for (int j = 0; j < G; ++j)
            for (std::size_t l = 0; l < Lanes; ++l)
                add(s[j][l], c[j][l], ph[static_cast<std::size_t>(j) * stride + i + l],
                    pl[static_cast<std::size_t>(j) * stride + i + l]);
    for (std::size_t l = 0; i < count; ++i, ++l)
        for (int j = 0; j < G; ++j)
            add(s[j][l], c[j][l], ph[static_cast<std::size_t>(j) * stride + i],
                pl[static_cast<std::size_t>(j) * stride + i]);
    for (int j = 0; j < G; ++j)
        for (std::size_t l = 0; l < Lanes; ++l) {
            HS[static_cast<std::size_t>(j) * Lanes + l] = s[j][l];
            HC[static_cast<std::size_t>(j) * Lanes + l] = c[j][l];
        }
}

template <int Wide>
QUORVEL_INLINE void addPowersBody(const double* ph, const double* pl, std::size_t count, std::size_t stride,
                                  std::size_t sums, double* HS, double* HC) {
    for (std::size_t t = 0; t < sums; t += Wide) {
        const std::size_t g = std::min<std::size_t>(Wide, sums - t);
        const double* h = ph + t * stride;
        const double* lo = pl + t * stride;
        if (Wide >= 4 && g == 4)
            addPowerGroup<4>(h, lo, count, stride, HS + t * Lanes, HC + t * Lanes);
        else if (Wide >= 3 && g == 3)
            addPowerGroup<3>(h, lo, count, stride, HS + t * Lanes, HC + t * Lanes);
        else if (g == 2)
            addPowerGroup<2>(h, lo, count, stride, HS + t * Lanes, HC + t * Lanes);
        else
            addPowerGroup<1>(h, lo, count, stride, HS + t * Lanes, HC + t * Lanes);
    }
}

QUORVEL_CLONES(addPowers,
               (const double* ph, const double* pl, std::size_t count, std::size_t stride, std::size_t sums,
                double* HS, double* HC),
               (ph, pl, count, stride, sums, HS, HC))

// A lane accumulator reduced to a double-double.
void reduceLanes(const double* s, const double* c, double& hi, double& lo) {
    double sum = s[0], err = c[0];
    for (std::size_t l = 1; l < Lanes; ++l) {
        double t, e;
        twoSum(sum, s[l], t, e);
        sum = t;
        err = err + (e + c[l]);
    }
    twoSum(sum, err, hi, lo);
}

// dst(r) += sum over i of in(i, r) * a(i) for r < count, in dd; in rows `stride` apart.
template <int Wide>
QUORVEL_INLINE void lineSumsBody(const double* inH, const double* inL, std::size_t length, std::size_t stride,
                                 std::size_t count, const double* aH, const double* aL, double* S, double* C) {
    for (std::size_t i = 0; i < length; ++i) {
        const double ah = aH[i], al = aL[i];
        const double* xh = inH + i * stride;
        const double* xl = inL + i * stride;
        for (std::size_t r = 0; r < count; ++r)
            addProductDD(S[r], C[r], xh[r], xl[r], ah, al);
    }
}

QUORVEL_CLONES(lineSums,
               (const double* inH, const double* inL, std::size_t length, std::size_t stride, std::size_t count,
                const double* aH, const double* aL, double* S, double* C),
               (inH, inL, length, stride, count, aH, aL, S, C))

struct DDTable {
    double* hi = nullptr;
    double* lo = nullptr;
};

// Axis 0: out(row, p) = sum over i of f(row, i) * P0(p, i), P0 either tabled (value by value,
// `width` wide) or, for a long axis, formed a block at a time as powers and multiplied by the
// scaled Gram inverse afterwards.
bool contractFirst(const FitGrid& g, const GridView& f, const ScaledOffsets& u, bool tabled,
                   const std::vector<double>& tabHi, const std::vector<double>& tabLo,
                   std::vector<double>& ginvHi, std::vector<double>& ginvLo, DDTable out,
                   double& largestValue, ThreadPool& pool) {
    const std::size_t length = g.points(0);
    const std::size_t terms = g.terms(0);
    const std::size_t n1 = g.points(1), n2 = g.points(2), n3 = g.points(3);
    const std::size_t rows = n1 * n2 * n3;
    const std::size_t chunks = (length + ChunkLength - 1) / ChunkLength;
    const int workers = pool.size();
    std::vector<std::vector<double>> laneS(static_cast<std::size_t>(workers), std::vector<double>(terms * Lanes)),
        laneC(laneS), blockH, blockL;
    std::vector<std::vector<double>> largest(static_cast<std::size_t>(workers), std::vector<double>(Lanes, 0.0));
    // A single streamed line also sums the powers for its Gram matrix on the way.
    const bool gramOnTheWay = !tabled && rows == 1;
    const std::size_t powers = gramOnTheWay ? 2 * terms - 1 : terms;
    std::vector<std::vector<double>> gramS, gramC;
    std::vector<double> gramPartH, gramPartL;
    if (!tabled) {
        blockH.assign(static_cast<std::size_t>(workers), std::vector<double>(powers * PowerBlock));
        blockL = blockH;
    }
    if (gramOnTheWay) {
        gramS.assign(static_cast<std::size_t>(workers), std::vector<double>(powers * Lanes));
        gramC = gramS;
        gramPartH.resize(chunks * powers);
        gramPartL.resize(chunks * powers);
    }
    auto rowStart = [&](std::size_t row) {
        const std::size_t i1 = row % n1, i2 = (row / n1) % n2, i3 = row / (n1 * n2);
        return f.data + f.at(i1, i2, i3);
    };
    auto chunkSums = [&](std::size_t row, std::size_t chunk, int worker, double* hi, double* lo) {
        const auto w = static_cast<std::size_t>(worker);
        double* S = laneS[w].data();
        double* C = laneC[w].data();
        std::fill(S, S + terms * Lanes, 0.0);
        std::fill(C, C + terms * Lanes, 0.0);
        const double* y = rowStart(row);
        const std::size_t begin = chunk * ChunkLength, end = std::min(length, begin + ChunkLength);
        double* big = largest[w].data();
        if (tabled) {
            accumulate(y + begin, end - begin, tabHi.data() + begin, tabLo.data() + begin, length, terms, S, C, big);
        } else {
            double* HS = gramOnTheWay ? gramS[w].data() : nullptr;
            double* HC = gramOnTheWay ? gramC[w].data() : nullptr;
            if (gramOnTheWay) {
                std::fill(HS, HS + powers * Lanes, 0.0);
                std::fill(HC, HC + powers * Lanes, 0.0);
            }
            for (std::size_t start = begin; start < end; start += PowerBlock) {
                const std::size_t count = std::min(PowerBlock, end - start);
                scaledPowers(u, start, count, powers, PowerBlock, blockH[w].data(), blockL[w].data());
                accumulate(y + start, count, blockH[w].data(), blockL[w].data(), PowerBlock, terms, S, C, big);
                if (gramOnTheWay) addPowers(blockH[w].data(), blockL[w].data(), count, PowerBlock, powers, HS, HC);
            }
            if (gramOnTheWay)
                for (std::size_t t = 0; t < powers; ++t)
                    reduceLanes(HS + t * Lanes, HC + t * Lanes, gramPartH[chunk * powers + t],
                                gramPartL[chunk * powers + t]);
        }
        for (std::size_t p = 0; p < terms; ++p)
            reduceLanes(S + p * Lanes, C + p * Lanes, hi[p], lo[p]);
    };

    // Entry (row, p) goes to [p][i1][i2][i3], the last index fastest: every later axis then
    // contracts along a middle index with a long contiguous run after it.
    auto at = [&](std::size_t row, std::size_t p) {
        const std::size_t i1 = row % n1, i2 = (row / n1) % n2, i3 = row / (n1 * n2);
        return p * rows + i3 + n3 * (i2 + n2 * i1);
    };
    if (chunks == 1) {
        const std::size_t rowsPerTask = std::max<std::size_t>(1, TaskElements / length);
        const std::size_t tasks = (rows + rowsPerTask - 1) / rowsPerTask;
        pool.parallelFor(tasks, [&](std::size_t task, int worker) {
            std::vector<double> h(terms), l(terms);
            const std::size_t end = std::min(rows, (task + 1) * rowsPerTask);
            for (std::size_t row = task * rowsPerTask; row < end; ++row) {
                chunkSums(row, 0, worker, h.data(), l.data());
                for (std::size_t p = 0; p < terms; ++p) {
                    out.hi[at(row, p)] = h[p];
                    out.lo[at(row, p)] = l[p];
                }
            }
        });
    } else {
        std::vector<double> partH(rows * chunks * terms), partL(rows * chunks * terms);
        const std::size_t items = rows * chunks;
        const std::size_t itemsPerTask = std::max<std::size_t>(1, TaskElements / ChunkLength);
        pool.parallelFor((items + itemsPerTask - 1) / itemsPerTask, [&](std::size_t task, int worker) {
            const std::size_t end = std::min(items, (task + 1) * itemsPerTask);
            for (std::size_t item = task * itemsPerTask; item < end; ++item)
                chunkSums(item / chunks, item % chunks, worker, partH.data() + item * terms,
                          partL.data() + item * terms);
        });
        for (std::size_t row = 0; row < rows; ++row)
            for (std::size_t p = 0; p < terms; ++p) {
                dd_real s(0.0);
                for (std::size_t c = 0; c < chunks; ++c) {
                    const std::size_t at = (row * chunks + c) * terms + p;
                    s += dd_real(partH[at], partL[at]);
                }
                out.hi[at(row, p)] = s.x[0];
                out.lo[at(row, p)] = s.x[1];
            }
    }
    largestValue = 0;
    for (const auto& lanes : largest)
        for (double v : lanes)
            largestValue = std::max(largestValue, v);
    if (gramOnTheWay) {
        std::vector<double> sumHi(powers), sumLo(powers);
        for (std::size_t t = 0; t < powers; ++t) {
            dd_real sum(0.0);
            for (std::size_t c = 0; c < chunks; ++c)
                sum += dd_real(gramPartH[c * powers + t], gramPartL[c * powers + t]);
            sumHi[t] = sum.x[0];
            sumLo[t] = sum.x[1];
        }
        if (!gramInverseFromPowerSums(sumHi, sumLo, terms, ginvHi, ginvLo)) return false;
    }
    if (!tabled) {
        // The power sums become coefficients through the scaled Gram inverse.
        std::vector<dd_real> line(terms);
        for (std::size_t row = 0; row < rows; ++row) {
            for (std::size_t p = 0; p < terms; ++p) {
                dd_real s(0.0);
                for (std::size_t q = 0; q < terms; ++q)
                    s += dd_real(ginvHi[p * terms + q], ginvLo[p * terms + q]) *
                         dd_real(out.hi[at(row, q)], out.lo[at(row, q)]);
                line[p] = s;
            }
            for (std::size_t p = 0; p < terms; ++p) {
                out.hi[at(row, p)] = line[p].x[0];
                out.lo[at(row, p)] = line[p].x[1];
            }
        }
    }
    return true;
}

// Axis k >= 1: in is [q < width][i < points(k)][r < rest], out is [q][p < terms(k)][r], r running
// over the later axes' grid positions; the sums run over i, side by side along r.
void contractUpper(const FitGrid& g, int k, std::size_t width, DDTable in, DDTable out,
                   const std::vector<double>& tabHi, const std::vector<double>& tabLo, ThreadPool& pool) {
    constexpr std::size_t RestBlock = 1024;
    const std::size_t length = g.points(k);
    const std::size_t terms = g.terms(k);
    std::size_t rest = 1;
    for (int m = k + 1; m < 4; ++m)
        rest *= g.points(m);
    const std::size_t blocks = (rest + RestBlock - 1) / RestBlock;
    const std::size_t items = width * terms * blocks;
    const std::size_t itemsPerTask = std::max<std::size_t>(1, TaskElements / (length * std::min(rest, RestBlock) + 1));
    pool.parallelFor((items + itemsPerTask - 1) / itemsPerTask, [&](std::size_t task, int) {
        std::vector<double> S(std::min(rest, RestBlock)), C(S.size());
        const std::size_t last = std::min(items, (task + 1) * itemsPerTask);
        for (std::size_t item = task * itemsPerTask; item < last; ++item) {
            const std::size_t blk = item % blocks, qp = item / blocks;
            const std::size_t q = qp / terms, p = qp % terms;
            const std::size_t r0 = blk * RestBlock, count = std::min(RestBlock, rest - r0);
            std::fill(S.begin(), S.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
            std::fill(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
            const std::size_t base = q * length * rest + r0;
            lineSums(in.hi + base, in.lo + base, length, rest, count, tabHi.data() + p * length,
                     tabLo.data() + p * length, S.data(), C.data());
            double* oh = out.hi + (q * terms + p) * rest + r0;
            double* ol = out.lo + (q * terms + p) * rest + r0;
            for (std::size_t r = 0; r < count; ++r)
                twoSum(S[r], C[r], oh[r], ol[r]);
        }
    });
}

// The largest 1-norm of a row of a tabled pseudo-inverse: how much its sums can exceed the data.
double rowSumBound(const std::vector<double>& hi, std::size_t terms) {
    const std::size_t points = hi.size() / terms;
    double best = 0;
    for (std::size_t p = 0; p < terms; ++p) {
        double sum = 0;
        for (std::size_t i = 0; i < points; ++i)
            sum += std::fabs(hi[p * points + i]);
        best = std::max(best, sum);
    }
    return best;
}

bool run(const FitGrid& g, const GridView& f, Table4& coef, double* work, std::size_t workSize,
         ThreadPool& pool) {
    const int last = g.lastVar;
    std::array<ScaledOffsets, 4> u;
    for (int k = 0; k <= last; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        if (!scaledOffsets(g.x[idx], g.points(k), g.center[idx], u[idx], pool)) return false;
    }

    const std::size_t length0 = g.points(0), terms0 = g.terms(0);
    std::size_t rows = 1;
    for (int m = 1; m < 4; ++m)
        rows *= g.points(m);
    const bool tabled0 = terms0 * length0 <= MaxTable && (rows > 1 || length0 * terms0 * terms0 <= (1u << 16));
    // The tabled pseudo-inverses: those a QR forms side by side, one variable to a thread; the
    // others, which sum powers over many values, one after another with every thread.
    std::array<std::vector<double>, 4> tabHi, tabLo;
    std::vector<double> ginvHi, ginvLo;
    std::vector<std::size_t> byQr, bySums;
    for (int k = 0; k <= last; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        if (k == 0 && !tabled0) continue;
        if (g.terms(k) * g.points(k) > MaxTable) return false;
        (pseudoInverseByQr(g.points(k), g.terms(k)) ? byQr : bySums).push_back(idx);
    }
    std::array<char, 4> formed{};
    pool.parallelFor(byQr.size(), [&](std::size_t i, int) {
        const std::size_t k = byQr[i];
        formed[k] = pseudoInverseTable(u[k], g.terms(static_cast<int>(k)), tabHi[k], tabLo[k], pool);
    });
    for (std::size_t k : bySums)
        formed[k] = pseudoInverseTable(u[k], g.terms(static_cast<int>(k)), tabHi[k], tabLo[k], pool);
    for (std::size_t k : byQr)
        if (!formed[k]) return false;
    for (std::size_t k : bySums)
        if (!formed[k]) return false;
    double growth = 1; // bounds every sum's terms over the largest value
    if (tabled0) {
        growth = rowSumBound(tabHi[0], terms0);
    } else if (rows > 1 && !scaledGramInverse(u[0], terms0, ginvHi, ginvLo, pool)) {
        return false;
    }

    // The first table between the axes lives in the scratch table when both its parts fit.
    const std::size_t size0 = terms0 * rows;
    std::vector<double> own;
    DDTable t0;
    if (last == 0 || 2 * size0 > workSize) {
        if (last > 0 && size0 > MaxOwnTable) return false;
        own.resize(2 * size0);
        t0 = {own.data(), own.data() + size0};
    } else {
        t0 = {work, work + size0};
    }
    double largestValue = 0;
    if (!contractFirst(g, f, u[0], tabled0, tabHi[0], tabLo[0], ginvHi, ginvLo, t0, largestValue, pool))
        return false;
    if (!tabled0) {
        double row = 0;
        for (std::size_t p = 0; p < terms0; ++p) {
            double s = 0;
            for (std::size_t q = 0; q < terms0; ++q)
                s += std::fabs(ginvHi[p * terms0 + q]);
            row = std::max(row, s);
        }
        growth = row * static_cast<double>(length0);
    }

    DDTable in = t0;
    std::vector<double> buffer[2];
    std::size_t width = terms0;
    for (int k = 1; k <= last; ++k) {
        const std::size_t terms = g.terms(k);
        const auto idx = static_cast<std::size_t>(k);
        std::size_t rest = 1;
        for (int m = k + 1; m < 4; ++m)
            rest *= g.points(m);
        std::vector<double>& next = buffer[k % 2];
        const std::size_t size = width * terms * rest;
        next.resize(2 * size);
        DDTable out{next.data(), next.data() + size};
        growth *= rowSumBound(tabHi[idx], terms);
        contractUpper(g, k, width, in, out, tabHi[idx], tabLo[idx], pool);
        tabHi[idx] = std::vector<double>();
        tabLo[idx] = std::vector<double>();
        in = out;
        width *= terms;
        buffer[(k + 1) % 2] = std::vector<double>();
    }

    // in now holds the scaled coefficients, the first exponent slowest. One below the rounding of
    // the double-double sums is 0: exact data of a polynomial gives its exact zeros.
    const double noise = std::ldexp(growth * largestValue, -96);
    double* c = coef.data();
    for (std::int32_t p3 = 0; p3 <= g.deg[3]; ++p3)
        for (std::int32_t p2 = 0; p2 <= g.deg[2]; ++p2)
            for (std::int32_t p1 = 0; p1 <= g.deg[1]; ++p1)
                for (std::int32_t p0 = 0; p0 <= g.deg[0]; ++p0) {
                    const std::size_t at = coef.index(p0, p1, p2, p3);
                    const std::size_t from =
                        ((static_cast<std::size_t>(p0) * g.terms(1) + static_cast<std::size_t>(p1)) * g.terms(2) +
                         static_cast<std::size_t>(p2)) * g.terms(3) + static_cast<std::size_t>(p3);
                    const int shift = -(u[0].exponent * p0 + u[1].exponent * p1 + u[2].exponent * p2 +
                                        u[3].exponent * p3);
                    const double scaled = in.hi[from] + in.lo[from];
                    const double v = std::fabs(scaled) <= noise ? 0.0 : std::ldexp(scaled, shift);
                    if (!isFiniteNumber(v)) return false;
                    c[at] = v;
                }
    return true;
}

// 1-norm condition of a small matrix, by Gauss-Jordan in long double; infinite when singular.
long double condition1(std::vector<long double> a, std::size_t n) {
    auto norm1 = [n](const std::vector<long double>& m) {
        long double best = 0;
        for (std::size_t c = 0; c < n; ++c) {
            long double col = 0;
            for (std::size_t r = 0; r < n; ++r)
                col += std::fabs(m[r * n + c]);
            best = std::max(best, col);
        }
        return best;
    };
    const long double an = norm1(a);
    std::vector<long double> inv(n * n, 0);
    for (std::size_t i = 0; i < n; ++i)
        inv[i * n + i] = 1;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t q = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[q * n + c])) q = r;
        if (a[q * n + c] == 0) return INFINITY;
        for (std::size_t j = 0; j < n; ++j) {
            std::swap(a[c * n + j], a[q * n + j]);
            std::swap(inv[c * n + j], inv[q * n + j]);
        }
        const long double piv = a[c * n + c];
        for (std::size_t j = 0; j < n; ++j) {
            a[c * n + j] /= piv;
            inv[c * n + j] /= piv;
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const long double m = a[r * n + c];
            for (std::size_t j = 0; j < n; ++j) {
                a[r * n + j] -= m * a[c * n + j];
                inv[r * n + j] -= m * inv[c * n + j];
            }
        }
    }
    return an * norm1(inv);
}

} // namespace

bool normalEquationsAccurate(const FitGrid& g, const std::array<SquareMatrix, 4>& grams) {
    // (degree + 1) * condition, multiplied over the variables; at 128 the bound is 2^-46. The
    // condition is taken with the powers scaled to a unit diagonal, near the best any scaling of
    // the powers gives.
    constexpr long double Limit = 128;
    long double product = 1;
    for (int k = 0; k <= g.lastVar; ++k) {
        const std::size_t n = g.terms(k);
        const SquareMatrix& w = grams[static_cast<std::size_t>(k)];
        if (w.order() != n) return false;
        std::vector<long double> scale(n), a(n * n);
        for (std::size_t r = 0; r < n; ++r) {
            scale[r] = std::sqrt(static_cast<long double>(w(r, r)));
            if (!(scale[r] > 0) || !std::isfinite(scale[r])) return false;
        }
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c)
                a[r * n + c] = static_cast<long double>(w(r, c)) / (scale[r] * scale[c]);
        product *= static_cast<long double>(n) * condition1(std::move(a), n);
        if (!(product <= Limit)) return false;
    }
    return true;
}

bool stableCoefficients(const FitGrid& grid, const GridView& funVal, Table4& coef, double* work,
                        std::size_t workSize, ThreadPool& pool) {
    try {
        return run(grid, funVal, coef, work, workSize, pool);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

} // namespace quorvel::fit
