#include <gtest/gtest.h>

#include <cmath>

#include "PlotFixture.h"
#include "plot/ResultsGrid.h"

namespace quorvel {
namespace {

using namespace plot;
using testing::spaced;

double curved(const std::array<double, 4>& x) {
    return std::exp(x[0]) * (1 + x[1] * x[1]) - x[2];
}

TEST(ResultsGrid, RefusesWithoutResultsOrWithTablesThatDoNotMatch) {
    Session s = testing::fittedSession({{spaced(0, 1, 4), 2, 0}, {spaced(0, 1, 3), 1, 0}}, curved);
    std::string message;
    ASSERT_TRUE(ResultsGrid::make(s, message).has_value());

    Session none = s;
    none.ResultsReady = false;
    EXPECT_FALSE(ResultsGrid::make(none, message).has_value());
    EXPECT_EQ(message, "There are no results to plot.");

    Session bigDegree = s;
    bigDegree.Degree[1] = 2; // beyond the coefficient table
    EXPECT_FALSE(ResultsGrid::make(bigDegree, message).has_value());
    EXPECT_EQ(message, "The results do not match the grid.");

    Session shortValues = s;
    shortValues.X0.resize(3);
    EXPECT_FALSE(ResultsGrid::make(shortValues, message).has_value());
}

// A table or value array re-shaped behind the view's back (an editor adding values) is seen, so
// nobody reads storage that is gone.
TEST(ResultsGrid, NoticesTablesReshapedAfterItWasMade) {
    Session s = testing::fittedSession({{spaced(0, 1, 4), 2, 0}, {spaced(0, 1, 3), 1, 0}}, curved);
    std::string message;
    const auto g = ResultsGrid::make(s, message);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->matches(s));
    s.FunVal(1, 1, 0, 0) = 7; // a value edited in place still matches
    EXPECT_TRUE(g->matches(s));

    Session grown = s;
    EXPECT_FALSE(g->matches(grown)); // another session
    Session& same = s;
    same.Points[0] = 4;
    EXPECT_TRUE(same.FunVal.recreate(4, 2, 0, 0));
    same.X0.resize(5);
    EXPECT_FALSE(g->matches(same));
}

// After Open the fit's table of fitted values is not there; the grid computes them from the
// coefficients, and they agree with those of a fit and with the polynomial at each point.
TEST(ResultsGrid, ComputesTheFittedValuesWhenTheFitDidNotLeaveThem) {
    const Session fitted = testing::fittedSession(
        {{spaced(-1, 1, 5), 3, 0}, {spaced(0, 2, 4), 2, 1}, {{0.0, 0.3, 1.0}, 1, 0.5}}, curved);
    ASSERT_TRUE(fitted.ResultsReady);
    Session opened = fitted;
    EXPECT_TRUE(opened.FunEst.recreate(0, 0, 0, 0));
    std::string message;
    const auto a = ResultsGrid::make(fitted, message);
    const auto b = ResultsGrid::make(opened, message);
    ASSERT_TRUE(a && b) << message;
    Index4 i{};
    for (i[2] = 0; i[2] < 3; ++i[2])
        for (i[1] = 0; i[1] < 4; ++i[1])
            for (i[0] = 0; i[0] < 5; ++i[0]) {
                PerVar<double> u{};
                for (int k = 0; k < 3; ++k)
                    u[std::size_t(k)] = b->value(k, i[std::size_t(k)]) - fitted.Center[std::size_t(k)];
                EXPECT_NEAR(b->fitted(i), a->fitted(i), 1e-12);
                EXPECT_NEAR(b->fitted(i), polynomialAt(fitted, u), 1e-12);
                EXPECT_EQ(b->given(i), fitted.FunVal(i[0], i[1], i[2], 0));
            }
    const ResultsGrid copy = *b; // copies share the computed values
    EXPECT_EQ(copy.fittedData(), b->fittedData());
}

} // namespace
} // namespace quorvel
