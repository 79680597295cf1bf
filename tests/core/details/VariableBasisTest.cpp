#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "details/VariableBasis.h"
#include "parallel/ThreadPool.h"

namespace quorvel {
namespace {

// Q's columns are orthonormal and span the powers: each power column is a combination of the
// first columns of Q alone, so every lower degree is nested in the factor of the largest.
TEST(VariableBasis, RowsOfQAreOrthonormalAndNestTheLowerDegrees) {
    for (std::size_t n : {7u, 5000u, 9001u}) { // one chunk, and several chunks stacked
        SCOPED_TRACE(n);
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> u(-2, 3);
        std::vector<double> x(n);
        for (double& v : x)
            v = u(rng);
        parallel::ThreadPool pool(4);
        details::VariableBasis b;
        ASSERT_TRUE(b.build(x.data(), n, 0.5, 5, &pool));
        std::vector<double> q(n * 6);
        b.rows(0, n, q.data());
        for (int p = 0; p < 6; ++p)
            for (int r = 0; r < 6; ++r) {
                double dot = 0;
                for (std::size_t i = 0; i < n; ++i)
                    dot += q[static_cast<std::size_t>(p) * n + i] * q[static_cast<std::size_t>(r) * n + i];
                EXPECT_NEAR(dot, p == r ? 1.0 : 0.0, 1e-12) << p << "," << r;
            }
        // The linear power lies in the span of the first two columns of Q.
        double c0 = 0, c1 = 0, norm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            c0 += q[i] * (x[i] - 0.5);
            c1 += q[n + i] * (x[i] - 0.5);
            norm += (x[i] - 0.5) * (x[i] - 0.5);
        }
        EXPECT_NEAR(c0 * c0 + c1 * c1, norm, 1e-10 * norm);
        EXPECT_TRUE(b.independent(5));
        EXPECT_GE(b.condition(5), b.condition(4));
        EXPECT_EQ(b.condition(0), 1);
    }
}

TEST(VariableBasis, RepeatedValuesMakeTheHigherDegreesDependent) {
    const std::vector<double> x{1, 1, 2, 2, 2};
    details::VariableBasis b;
    ASSERT_TRUE(b.build(x.data(), x.size(), 0, 3, nullptr));
    EXPECT_TRUE(b.independent(1));
    EXPECT_FALSE(b.independent(2));
    EXPECT_FALSE(b.condition(2) < 1e12);

    const std::vector<double> centered{3, 3, 3};
    ASSERT_TRUE(b.build(centered.data(), centered.size(), 3, 1, nullptr));
    EXPECT_TRUE(b.independent(0));
    EXPECT_FALSE(b.independent(1)) << "every value at the center";

    // Offsets are scaled by the largest, so only an offset that is itself not finite fails.
    const std::vector<double> huge{1e300, -1e300};
    EXPECT_TRUE(b.build(huge.data(), huge.size(), -1e300, 1, nullptr));
    const std::vector<double> beyond{1.5e308, -1e300};
    EXPECT_FALSE(b.build(beyond.data(), beyond.size(), -1.5e308, 1, nullptr));
}

} // namespace
} // namespace quorvel
