#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fit/Compute.h"
#include "fit/FitProblem.h"
#include "support/NumberCompare.h"

namespace quorvel {
namespace {

using testing::FitProblem;
using testing::makeSession;
using testing::sameBits;

// The fitted values by the one-axis-at-a-time loops over a full copy of the table, variable
// LastVar first, each line's sum running over the exponents in ascending order.
Table4 literalGridValues(const Session& s) {
    const auto P = s.pts(), D = s.degs();
    Table4 e;
    EXPECT_TRUE(e.recreate(P[0], P[1], P[2], P[3]));
    for (std::int32_t p3 = 0; p3 <= D[3]; ++p3)
        for (std::int32_t p2 = 0; p2 <= D[2]; ++p2)
            for (std::int32_t p1 = 0; p1 <= D[1]; ++p1)
                for (std::int32_t p0 = 0; p0 <= D[0]; ++p0)
                    e(p0, p1, p2, p3) = s.Coef(p0, p1, p2, p3);
    for (int k = s.LastVar; k >= 0; --k) {
        const auto kk = static_cast<std::size_t>(k);
        const std::int32_t n = P[kk], d = D[kk];
        std::array<std::int32_t, 4> ext{};
        for (std::size_t m = 0; m < 4; ++m)
            ext[m] = m == kk ? 1 : (static_cast<int>(m) > k ? P[m] : D[m]) + 1;
        std::vector<double> line(static_cast<std::size_t>(n) + 1);
        for (std::int32_t a3 = 0; a3 < ext[3]; ++a3)
            for (std::int32_t a2 = 0; a2 < ext[2]; ++a2)
                for (std::int32_t a1 = 0; a1 < ext[1]; ++a1)
                    for (std::int32_t a0 = 0; a0 < ext[0]; ++a0) {
                        auto at = [&](std::int32_t j) -> double& {
                            std::array<std::int32_t, 4> i{a0, a1, a2, a3};
                            i[kk] = j;
                            return e.at(i);
                        };
                        for (std::int32_t i = 0; i <= n; ++i) {
                            const double off = s.values(k)[static_cast<std::size_t>(i)] - s.Center[kk];
                            double sum = 0, w = 1;
                            for (std::int32_t p = 0; p <= d; ++p) {
                                sum = at(p) * w + sum;
                                w = w * off;
                            }
                            line[static_cast<std::size_t>(i)] = sum;
                        }
                        for (std::int32_t i = 0; i <= n; ++i)
                            at(i) = line[static_cast<std::size_t>(i)];
                    }
    }
    return e;
}

// A problem on the given shape with slightly uneven values and a noisy function.
Session noisyProblem(const std::vector<int>& shape, std::mt19937& rng) {
    std::uniform_real_distribution<double> noise(-1, 1);
    FitProblem p;
    for (int count : shape) {
        std::vector<double> v(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            v[static_cast<std::size_t>(i)] = -1 + 2.0 * i / (count - 1) + 0.01 * noise(rng);
        p.values.push_back(v);
        p.centers.push_back(0.1 * noise(rng));
        p.degrees.push_back(std::min(count - 1, 3));
    }
    return makeSession(p, [&](const auto& x) { return std::sin(x[0]) + x[1] * x[2] - x[3] + noise(rng); });
}

// The fitted values and the five statistics against the literal loops, bit for bit.
void expectLiteralResults(const Session& s) {
    EXPECT_EQ(s.FunEst, literalGridValues(s));
    const auto P = s.pts();
    double sy = 0;
    for (std::int32_t i3 = 0; i3 <= P[3]; ++i3)
        for (std::int32_t i2 = 0; i2 <= P[2]; ++i2)
            for (std::int32_t i1 = 0; i1 <= P[1]; ++i1)
                for (std::int32_t i0 = 0; i0 <= P[0]; ++i0)
                    sy = sy + s.FunVal(i0, i1, i2, i3);
    const double avg = sy / static_cast<double>(s.NumData);
    double se = 0, ssr = 0, sse = 0, sst = 0;
    for (std::int32_t i0 = 0; i0 <= P[0]; ++i0)
        for (std::int32_t i1 = 0; i1 <= P[1]; ++i1)
            for (std::int32_t i2 = 0; i2 <= P[2]; ++i2)
                for (std::int32_t i3 = 0; i3 <= P[3]; ++i3) {
                    const double y = s.FunVal(i0, i1, i2, i3), f = s.FunEst(i0, i1, i2, i3);
                    se = se + f;
                    ssr = ssr + (avg - f) * (avg - f);
                    sse = sse + (y - f) * (y - f);
                    sst = sst + (avg - y) * (avg - y);
                }
    EXPECT_TRUE(sameBits(s.AvgFunGiven, avg));
    EXPECT_TRUE(sameBits(s.AvgFunEst, se / static_cast<double>(s.NumData)));
    EXPECT_TRUE(sameBits(s.SumSqResid, sse));
    EXPECT_TRUE(sameBits(s.CorrCoef, std::sqrt(ssr / sst)));
    EXPECT_TRUE(sameBits(s.StdError, std::sqrt(sse / static_cast<double>(s.NumData - 2))));
}

// The fitted values and the five statistics come out of their loops in exactly the written order,
// however the grid is split into blocks and threads: shapes with one variable, with a short first
// axis (one gathered table reused) and with a long one (two tables, several blocks).
TEST(ExactOrder, FittedValuesAndStatisticsMatchTheLiteralLoopsBitForBit) {
    const std::vector<std::vector<int>> shapes{{40}, {5, 3, 4}, {9, 7}, {50, 13}, {12, 5, 3, 2}};
    std::mt19937 rng(3);
    for (const auto& shape : shapes) {
        Session s = noisyProblem(shape, rng);
        SCOPED_TRACE(::testing::Message()
                     << shape.size() << " variables, " << shape[0] << " values of the first");
        ASSERT_EQ(Compute(s, PerVar<bool>{}), FitOutcome::Ready);
        expectLiteralResults(s);
    }
}

// The same on 1, 2 and many threads set explicitly, so that even small grids take the paths of
// several threads: grids gathered in one block and in several (a first axis not a multiple of the
// block, stretches of the last axis longer than a tile, an odd count of the second variable), each
// fitted twice, the second time over the kept fitted table and scratch, then a grid of another
// shape.
class ExactOrderThreads : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { setFitThreads(GetParam()); }
    void TearDown() override { setFitThreads(0); }
};

TEST_P(ExactOrderThreads, BlockedAndUnblockedGridsMatchTheLiteralLoops) {
    const std::vector<std::vector<int>> shapes{{1000},           {3, 700},     {37, 45, 9},  {6, 9, 5, 70},
                                               {17, 41, 40, 40}, {20, 300, 3}, {2, 3, 2, 2}, {300, 1200}};
    std::mt19937 rng(11);
    for (const auto& shape : shapes) {
        Session s = noisyProblem(shape, rng);
        SCOPED_TRACE(::testing::Message() << GetParam() << " threads, shape " << shape.size()
                                          << " variables, " << s.NumData << " points");
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(Compute(s, PerVar<bool>{}), FitOutcome::Ready);
            expectLiteralResults(s);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, ExactOrderThreads, ::testing::Values(1, 2, 3, 8, 15));

} // namespace
} // namespace quorvel
