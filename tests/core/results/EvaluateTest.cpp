/*
 * Checks the evaluation of a fitted polynomial at a point typed as text. SetEvalPoint reads one
 * text per variable into EvalPoint and stores the distance from each center in EvalOffset;
 * Evaluate then works from those offsets and leaves its value in EvalResult. The coefficients are
 * written by hand instead of fitted, so a test that wants a value has to set ResultsReady before
 * it calls Evaluate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ResultsFixture.h"
#include "results/Evaluate.h"

namespace quorvel {
namespace {

using testing::makeSession;

TEST(Evaluate, OneVariableAroundItsCenter) {
    Session s = makeSession({{"x", 2, 2, 0, 4, 2}});
    s.Coef(0, 0, 0, 0) = 1;
    s.Coef(1, 0, 0, 0) = 3;
    s.Coef(2, 0, 0, 0) = 0.5;
    s.ResultsReady = true;
    // The center is 2, so the text 4 gives the offset 2 and the value 1 + 3*2 + 0.5*4 = 9.
    ASSERT_TRUE(SetEvalPoint(s, {"4"}).ok());
    EXPECT_EQ(s.EvalOffset[0], 2);
    Evaluate(s);
    EXPECT_EQ(s.EvalResult, 9);
}

// Four variables with random coefficients: at the centers only the constant remains, exactly;
// elsewhere the nested scheme agrees with the plain sum of the terms.
TEST(Evaluate, FourVariablesAgreeWithTheSumOfTerms) {
    Session s = makeSession(
        {{"a", 2, 3, -1, 1, 0.25}, {"b", 1, 2, 0, 2, -1}, {"c", 3, 3, 1, 3, 2}, {"d", 2, 2, -2, 0, 0}});
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-2, 2);
    for (std::size_t i = 0; i < s.Coef.size(); ++i)
        s.Coef.data()[i] = dist(gen);
    s.ResultsReady = true;

    ASSERT_TRUE(SetEvalPoint(s, {"0.25", "-1", "2", "0"}).ok());
    Evaluate(s);
    EXPECT_EQ(s.EvalResult, s.Coef(0, 0, 0, 0));

    ASSERT_TRUE(SetEvalPoint(s, {"0.7", "1.3", "-0.4", "1.1"}).ok());
    Evaluate(s);
    double sum = 0;
    // The loop bounds are the degrees given to makeSession, 2, 1, 3 and 2, and must change with
    // them.
    for (int p3 = 0; p3 <= 2; ++p3)
        for (int p2 = 0; p2 <= 3; ++p2)
            for (int p1 = 0; p1 <= 1; ++p1)
                for (int p0 = 0; p0 <= 2; ++p0)
                    sum += s.Coef(p0, p1, p2, p3) * std::pow(s.EvalOffset[0], p0) *
                           std::pow(s.EvalOffset[1], p1) * std::pow(s.EvalOffset[2], p2) *
                           std::pow(s.EvalOffset[3], p3);
    EXPECT_NEAR(s.EvalResult, sum, 1e-12 * std::max(1.0, std::fabs(sum)));
}

TEST(Evaluate, WithoutResultsNothingChanges) {
    Session s = makeSession({{"x", 1}});
    s.Coef(0, 0, 0, 0) = 5;
    // A marker: an evaluation would replace it with the constant 5.
    s.EvalResult = 42;
    Evaluate(s);
    EXPECT_EQ(s.EvalResult, 42);
}

TEST(Evaluate, PointTextsAreReadLikeTheWindowReadsThem) {
    Session s = makeSession({{"x", 1, 2, -5, 5, 1}, {"y", 1}});
    ASSERT_TRUE(SetEvalPoint(s, {"2.50abc", ""}).ok());
    EXPECT_EQ(s.EvalPoint[0], 2.5);
    EXPECT_EQ(s.EvalOffset[0], 1.5);
    EXPECT_EQ(s.EvalPoint[1], 0);

    // The first text is good, yet it must not be stored when the second is refused.
    const Status tooLarge = SetEvalPoint(s, {"1", "1E400"});
    EXPECT_FALSE(tooLarge.ok());
    EXPECT_NE(tooLarge.message().find("y"), std::string::npos);
    EXPECT_EQ(s.EvalPoint[0], 2.5) << "a refused point changes nothing";

    EXPECT_FALSE(SetEvalPoint(s, {"1"}).ok());
    EXPECT_FALSE(SetEvalPoint(s, {"1", "2", "3"}).ok());
}

} // namespace
} // namespace quorvel
