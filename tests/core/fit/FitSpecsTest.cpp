#include <functional>
#include <limits>
#include <string>

#include <ostream>

#include <gtest/gtest.h>

#include "fit/Compute.h"
#include "fit/FitProblem.h"

namespace quorvel {
namespace {

using testing::makeSession;

Session twoVariables() {
    Session s =
        makeSession({{{0, 1, 2}, {0, 1, 2, 3}}, {1, 1.5}, {1, 2}}, [](const auto& x) { return x[0] * x[1]; });
    s.VarName = {"x", "temp"};
    return s;
}

struct BadSpec {
    const char* name;
    std::function<void(Session&)> spoil;
    const char* mentions; // a part of the message
};

// Test listings show the case by its name.
void PrintTo(const BadSpec& c, std::ostream* os) {
    *os << c.name;
}

class FitSpecsRefused : public ::testing::TestWithParam<BadSpec> {};

TEST_P(FitSpecsRefused, CheckNamesTheVariableAndComputeFailsSafely) {
    Session s = twoVariables();
    GetParam().spoil(s);
    Status st = CheckFitSpecs(s);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.message().find(GetParam().mentions), std::string::npos) << st.message();
    s.ResultsReady = true;
    EXPECT_EQ(Compute(s, PerVar<bool>{}), FitOutcome::Failed);
    EXPECT_FALSE(s.ResultsReady);
}

const BadSpec badSpecs[] = {
    {"DegreeAboveCount", [](Session& s) { s.Degree[1] = s.Deg1 = 4; }, "temp"},
    {"DegreeAboveCountUnnamed", [](Session& s) { s.VarName.clear(), s.Degree[0] = s.Deg0 = 3; },
     "variable 1"},
    {"NegativeDegree", [](Session& s) { s.Degree[0] = s.Deg0 = -1; }, "(x)"},
    {"TooFewValues", [](Session& s) { s.X1.resize(3); }, "temp"},
    {"FunctionTableTooSmall", [](Session& s) { EXPECT_TRUE(s.FunVal.recreate(2, 2, 0, 0)); }, "temp"},
    {"CenterNotFinite", [](Session& s) { s.Center[0] = std::numeric_limits<double>::infinity(); }, "(x)"},
    {"ValueNotFinite", [](Session& s) { s.X1[2] = std::numeric_limits<double>::quiet_NaN(); }, "Value 3"},
    {"NoVariables", [](Session& s) { s.LastVar = 4; }, "1 to 4"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FitSpecsRefused, ::testing::ValuesIn(badSpecs),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FitSpecs, AcceptsADegreeOneBelowTheCount) {
    Session s = twoVariables();
    s.Degree[1] = s.Deg1 = 3;
    EXPECT_TRUE(CheckFitSpecs(s).ok());
    EXPECT_EQ(Compute(s, PerVar<bool>{}), FitOutcome::Ready);
}

} // namespace
} // namespace quorvel
