#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "PlotFixture.h"
#include "plot/Residuals.h"
#include "plot/Slices.h"

namespace quorvel {
namespace {

using namespace plot;
using testing::spaced;

ResultsGrid gridOf(const Session& s) {
    std::string message;
    auto g = ResultsGrid::make(s, message);
    EXPECT_TRUE(g.has_value()) << message;
    return *g;
}

// Noisy data on 60 x 80 x 50 points (240000: above the thinning threshold and worked in several
// pieces), degree 1: the residuals are the noise, with a few planted outliers.
class BigGrid : public ::testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 gen(11);
        std::normal_distribution<double> noise(0, 1);
        s = testing::plotSession(
            {{spaced(0, 1, 60), 1, 0.5}, {spaced(0, 2, 80), 1, 1}, {spaced(-1, 1, 50), 1, 0}},
            [&](const std::array<double, 4>& x) { return x[0] + x[1] * x[2] + noise(gen); });
        s.FunVal(3, 7, 9, 0) += 40;
        s.FunVal(29, 0, 0, 0) -= 55;
        s.FunVal(12, 79, 49, 0) += 25;
        Compute(s, PerVar<bool>{});
        ASSERT_TRUE(s.ResultsReady);
    }
    Session s;
};

// Every column's smallest and largest residual survive the thinning, every kept point is a real
// residual of its column, and the count stays within one per band.
TEST_F(BigGrid, ThinnedScatterKeepsTheExtremeResiduals) {
    const ResultsGrid g = gridOf(s);
    const ResidualRange range = residualRange(g);
    EXPECT_EQ(range.finite, 240000u);
    for (int along = 0; along < 3; ++along) {
        std::map<double, std::multiset<double>> columns;
        std::map<double, std::pair<double, double>> extremes;
        Index4 i{};
        for (i[2] = 0; i[2] < 50; ++i[2])
            for (i[1] = 0; i[1] < 80; ++i[1])
                for (i[0] = 0; i[0] < 60; ++i[0]) {
                    const double x = g.value(along, i[std::size_t(along)]), r = g.residual(i);
                    columns[x].insert(r);
                    auto [it, fresh] = extremes.try_emplace(x, r, r);
                    it->second.first = std::min(it->second.first, r);
                    it->second.second = std::max(it->second.second, r);
                }
        const Scatter sc = residualScatter(g, along, range, 50);
        ASSERT_EQ(sc.x.size(), sc.residual.size());
        EXPECT_LE(sc.x.size(), columns.size() * 51);
        EXPECT_LT(sc.x.size(), 240000u / 4);
        std::map<double, std::pair<double, double>> keptExtremes;
        for (std::size_t j = 0; j < sc.x.size(); ++j) {
            ASSERT_TRUE(columns.count(sc.x[j]));
            EXPECT_TRUE(columns[sc.x[j]].count(sc.residual[j])) << "not a residual of its column";
            auto [it, fresh] = keptExtremes.try_emplace(sc.x[j], sc.residual[j], sc.residual[j]);
            it->second.first = std::min(it->second.first, sc.residual[j]);
            it->second.second = std::max(it->second.second, sc.residual[j]);
        }
        EXPECT_EQ(keptExtremes, extremes) << "along " << along;
    }
    const Scatter sc = residualScatter(g, 0, range);
    EXPECT_NE(std::find(sc.residual.begin(), sc.residual.end(), range.max), sc.residual.end());
    EXPECT_NE(std::find(sc.residual.begin(), sc.residual.end(), range.min), sc.residual.end());
    EXPECT_GT(range.max, 20);
    EXPECT_LT(range.min, -40);
}

TEST_F(BigGrid, HistogramCountsEveryResidualOnce) {
    const ResultsGrid g = gridOf(s);
    const ResidualRange range = residualRange(g);
    const Histogram h = residualHistogram(g, range);
    EXPECT_EQ(h.counts.size(), 100u); // 2 * 240000^(1/3) = 124, at most 100
    std::size_t total = 0;
    for (std::size_t c : h.counts)
        total += c;
    EXPECT_EQ(total, 240000u);
    EXPECT_EQ(h.edge(0), range.min);
    EXPECT_NEAR(h.edge(h.counts.size()), range.max, 1e-12 * (range.max - range.min));
    EXPECT_GE(h.counts.back(), 1u); // the largest residual
    EXPECT_GE(h.counts.front(), 1u);
}

// One variable of 300000 values: the pieces cut its single line, and nothing is lost or counted twice.
TEST(Residuals, OneLongLineIsWorkedInPieces) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> noise(-1, 1);
    Session s = testing::fittedSession({{spaced(0, 1, 300000), 1, 0.5}},
                                       [&](const std::array<double, 4>& x) { return x[0] + noise(gen); });
    ASSERT_TRUE(s.ResultsReady);
    const ResultsGrid g = gridOf(s);
    double lo = INFINITY, hi = -INFINITY;
    for (std::int32_t i = 0; i < 300000; ++i) {
        lo = std::min(lo, g.residual({i, 0, 0, 0}));
        hi = std::max(hi, g.residual({i, 0, 0, 0}));
    }
    const ResidualRange range = residualRange(g);
    EXPECT_EQ(range.finite, 300000u);
    EXPECT_EQ(range.min, lo);
    EXPECT_EQ(range.max, hi);
    std::size_t total = 0;
    for (std::size_t c : residualHistogram(g, range).counts)
        total += c;
    EXPECT_EQ(total, 300000u);
    // The 300000 values share 1000 columns; each kept point is a residual at its value.
    const Scatter sc = residualScatter(g, 0, range);
    EXPECT_LE(sc.x.size(), 1000u * 201);
    EXPECT_GT(sc.x.size(), 2000u);
    for (std::size_t j = 0; j < sc.x.size(); j += 97)
        EXPECT_EQ(sc.residual[j], g.residual({std::int32_t(std::lround(sc.x[j] * 299999)), 0, 0, 0}));
    EXPECT_NE(std::find(sc.residual.begin(), sc.residual.end(), lo), sc.residual.end());
    EXPECT_NE(std::find(sc.residual.begin(), sc.residual.end(), hi), sc.residual.end());
}

// Small grids are drawn whole; residuals that are not numbers are left out of every plot.
TEST(Residuals, SmallGridKeepsAllAndSkipsNonFinite) {
    Session s = testing::fittedSession({{spaced(0, 4, 5), 1, 2}, {spaced(0, 1, 3), 0, 0}},
                                       [](const std::array<double, 4>& x) { return x[0] * x[0] + x[1]; });
    ASSERT_TRUE(s.ResultsReady);
    s.FunVal(2, 1, 0, 0) = INFINITY;
    s.FunVal(4, 2, 0, 0) = NAN;
    const ResultsGrid g = gridOf(s);
    const ResidualRange range = residualRange(g);
    EXPECT_EQ(range.finite, 13u);
    EXPECT_EQ(range.nonFinite, 2u);
    const Scatter sc = residualScatter(g, 1, range);
    EXPECT_EQ(sc.x.size(), 13u);
    for (double r : sc.residual)
        EXPECT_TRUE(std::isfinite(r));
    const Histogram h = residualHistogram(g, range, 4);
    std::size_t total = 0;
    for (std::size_t c : h.counts)
        total += c;
    EXPECT_EQ(total, 13u);
}

// An exact fit leaves equal residuals: one bin holds them all.
TEST(Residuals, EqualResidualsFillOneBin) {
    Session s =
        testing::fittedSession({{spaced(0, 4, 5), 1, 2}}, [](const std::array<double, 4>&) { return 3; });
    const ResultsGrid g = gridOf(s);
    const ResidualRange range = residualRange(g);
    ASSERT_EQ(range.min, range.max);
    const Histogram h = residualHistogram(g, range);
    ASSERT_EQ(h.counts.size(), 1u);
    EXPECT_EQ(h.counts[0], 5u);
    EXPECT_LT(h.edge(0), range.min);
    EXPECT_GT(h.edge(1), range.min);
}

} // namespace
} // namespace quorvel
