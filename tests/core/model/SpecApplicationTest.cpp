#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/SpecApplication.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

// A session whose number of variables has been accepted, and a panel at its defaults.
class ApplySpecsTest : public ::testing::Test {
  protected:
    void withVariables(int count) {
        s.startUp();
        s.LastVar = count - 1;
        s.ResetVariableArrays();
        for (int k = 0; k < count; ++k)
            s.VarName.push_back(std::string(1, static_cast<char>('u' + k)));
    }
    VariablePanel& var(int k) { return panel.vars[static_cast<std::size_t>(k)]; }

    Session s;
    PanelSnapshot panel;
};

TEST_F(ApplySpecsTest, ReadsTheDefaultsOfOneVariable) {
    withVariables(1);
    ASSERT_TRUE(ApplySpecs(s, panel));
    EXPECT_EQ(s.LowerLimit[0], -5);
    EXPECT_EQ(s.UpperLimit[0], 5);
    EXPECT_EQ(s.Center[0], 0);
    EXPECT_EQ(s.Degree[0], 1);
    EXPECT_EQ(s.Points[0], 1);
    EXPECT_EQ(s.Step[0], 10);
    EXPECT_TRUE(s.PowerBasis[0]);
    EXPECT_FALSE(s.TrigBasis[0]);
    EXPECT_TRUE(s.Spaced[0]);
    EXPECT_EQ(s.NumData, 2);
    EXPECT_EQ(s.X0, (std::vector<double>{-5, 5}));
}

TEST_F(ApplySpecsTest, CenterStarIsTheMidpointOnlyWhenItIsExactlyOneStar) {
    struct Case {
        const char* lower;
        const char* upper;
        const char* center;
        double expected;
    };
    const Case cases[] = {
        {"-5", "5", "*", 0},    {"1", "4", "*", 2.5}, {"1", "4", " *", 0},   {"1", "4", "* ", 0},
        {"1", "4", "3.5", 3.5}, {"1", "4", "", 0},    {"1", "4", "-2x", -2},
    };
    for (const auto& c : cases) {
        withVariables(1);
        var(0).lowerText = c.lower;
        var(0).upperText = c.upper;
        var(0).centerText = c.center;
        ASSERT_TRUE(ApplySpecs(s, panel)) << c.center;
        EXPECT_EQ(s.Center[0], c.expected) << '"' << c.center << "\" with " << c.lower << ".." << c.upper;
    }
}

TEST_F(ApplySpecsTest, CountsAndDegreesRoundHalvesToEven) {
    struct Case {
        const char* degree;
        const char* points;
        std::int32_t expectedDegree;
        std::int32_t expectedPoints;
    };
    const Case cases[] = {
        {"2.5", "3.5", 2, 2},
        {"1.5", "4.5", 2, 4},
        {"abc", "2", 0, 1},
        {"3abc", "10 0", 3, 99},
    };
    for (const auto& c : cases) {
        withVariables(1);
        var(0).degreeText = c.degree;
        var(0).pointsText = c.points;
        ASSERT_TRUE(ApplySpecs(s, panel)) << c.degree << " / " << c.points;
        EXPECT_EQ(s.Degree[0], c.expectedDegree) << c.degree;
        EXPECT_EQ(s.Points[0], c.expectedPoints) << c.points;
        EXPECT_EQ(s.Deg0, c.expectedDegree);
        EXPECT_EQ(s.Pts0, c.expectedPoints);
        EXPECT_EQ(s.NumData, c.expectedPoints + 1);
        EXPECT_EQ(s.X0.size(), static_cast<std::size_t>(c.expectedPoints) + 1);
    }
}

TEST_F(ApplySpecsTest, SpacedValuesComeFromTheLowerLimitAndTheIndex) {
    struct Case {
        const char* lower;
        const char* upper;
        const char* points;
        double step;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"1", "0", "3", -0.5, {1, 0.5, 0}},
        {"2", "2", "4", 0, {2, 2, 2, 2}},
        {"0", "1", "5", 0.25, {0, 0.25, 0.5, 0.75, 1}},
        // The last value is 3 * Step + LowerLimit as computed, not a copy of the upper limit.
        {"-2.2",
         "2.1",
         "4",
         (2.1 - -2.2) / 3,
         {-2.2, (2.1 - -2.2) / 3 - 2.2, 2 * ((2.1 - -2.2) / 3) - 2.2, 2.1000000000000005}},
    };
    for (const auto& c : cases) {
        withVariables(1);
        var(0).lowerText = c.lower;
        var(0).upperText = c.upper;
        var(0).pointsText = c.points;
        var(0).degreeText = "0";
        ASSERT_TRUE(ApplySpecs(s, panel)) << c.lower << ".." << c.upper;
        EXPECT_EQ(s.Step[0], c.step) << c.lower << ".." << c.upper;
        EXPECT_EQ(s.X0, c.values) << c.lower << ".." << c.upper;
    }
}

TEST_F(ApplySpecsTest, TwoVariablesGiveTheProductOfTheirCountsAndScalarCopies) {
    withVariables(2);
    var(0).pointsText = "3";
    var(0).degreeText = "2";
    var(1).pointsText = "4";
    var(1).degreeText = "3";
    // Slots beyond LastVar are not read.
    var(2).pointsText = "1E400";
    var(2).degreeText = "junk";
    ASSERT_TRUE(ApplySpecs(s, panel));
    EXPECT_EQ(s.NumData, 12);
    EXPECT_EQ(s.pts(), (std::array<std::int32_t, 4>{2, 3, 0, 0}));
    EXPECT_EQ(s.degs(), (std::array<std::int32_t, 4>{2, 3, 0, 0}));
    EXPECT_EQ(s.Points[2], 0);
    EXPECT_EQ(s.Step[2], 0);
    EXPECT_EQ(s.X2, std::vector<double>{0.0});
    EXPECT_EQ(s.X1.size(), 4u);
}

TEST_F(ApplySpecsTest, AnUncheckedVariableKeepsItsTypedValues) {
    withVariables(2);
    s.X1 = {7, 8};
    var(1).spacedChecked = false;
    var(1).pointsText = "5";
    ASSERT_TRUE(ApplySpecs(s, panel));
    EXPECT_FALSE(s.Spaced[1]);
    EXPECT_EQ(s.Points[1], 4);
    EXPECT_EQ(s.X1, (std::vector<double>{7, 8}));
    EXPECT_EQ(s.X0, (std::vector<double>{-5, 5}));
}

TEST_F(ApplySpecsTest, RefusesWithoutChangingAnythingAndNamesTheVariable) {
    using Field = std::string VariablePanel::*;
    struct Case {
        const char* points0;
        const char* points1;
        Field field; // a further text of variable 2 to spoil, or none
        const char* spoiled;
        const char* message; // part of the message
    };
    const std::string longCenter(400, '9'); // quoted only in part
    const Case cases[] = {
        {"2", "1", nullptr, nullptr,
         "\"# of values\" of variable 2 (v) holds \"1\", which reads as 1: a variable needs at least 2 "
         "values."},
        {"2", "abc", nullptr, nullptr, "holds \"abc\", which reads as 0: a variable needs at least 2"},
        {"2", "1,000", nullptr, nullptr, "holds \"1,000\", which reads as 1: a variable needs at least 2"},
        {"2", "0,5", nullptr, nullptr, "holds \"0,5\", which reads as 0: a variable needs at least 2"},
        {"2", "1.4", nullptr, nullptr, "at least 2"},
        {"2", "-3", nullptr, nullptr, "at least 2"},
        {"2", "1E400", nullptr, nullptr,
         "\"# of values\" of variable 2 (v) holds \"1E400\", which is too large"},
        {"2", "3E9", nullptr, nullptr, "too large"},
        {"65536", "65536", nullptr, nullptr, "32 bits"},
        {"20000", "20000", nullptr, nullptr, "memory"},
        {"2", "2", &VariablePanel::lowerText, "1E400", "\"Lower limit\" of variable 2 (v) holds \"1E400\""},
        {"2", "2", &VariablePanel::upperText, "-1E400", "\"Upper limit\" of variable 2 (v) holds \"-1E400\""},
        {"2", "2", &VariablePanel::degreeText, "1E400",
         "\"Desired degree\" of variable 2 (v) holds \"1E400\""},
        {"2", "2", &VariablePanel::degreeText, "1E12", "\"Desired degree\""},
        {"2", "2", &VariablePanel::centerText, "1E999",
         "\"Center of expansion\" of variable 2 (v) holds \"1E999\""},
        {"2", "2", &VariablePanel::centerText, longCenter.c_str(),
         "holds \"999999999999999999999999999999...\""},
    };
    for (const auto& c : cases) {
        withVariables(2);
        s.X1 = {3, 4};
        EXPECT_TRUE(s.FunVal.recreate(1, 1, 0, 0));
        s.FunVal(1, 1, 0, 0) = 6;
        s.Degree[0] = 1;
        panel = PanelSnapshot();
        var(0).pointsText = c.points0;
        var(1).pointsText = c.points1;
        var(0).lowerText = "7"; // read before the refusal, must not reach the session
        if (c.field) var(1).*c.field = c.spoiled;
        const Session before = s;
        Status status = ApplySpecs(s, panel);
        const std::string what =
            std::string(c.points0) + " x " + c.points1 + (c.spoiled ? std::string(", ") + c.spoiled : "");
        EXPECT_FALSE(status) << what;
        EXPECT_THAT(status.message(), HasSubstr(c.message)) << what;
        EXPECT_THAT(status.message(), HasSubstr("variable 2 (v)")) << what;
        EXPECT_TRUE(s == before) << what << ": " << status.message();
    }
}

TEST_F(ApplySpecsTest, FillSpacedValuesFollowsTheCheckBoxesNotTheSpacedFlags) {
    withVariables(2);
    ASSERT_TRUE(ApplySpecs(s, panel));
    s.X0 = {1, 2};
    s.X1 = {3, 4};
    s.Spaced = {false, true, false, false};
    ASSERT_TRUE(FillSpacedValues(s, {true, false, false, false}));
    EXPECT_EQ(s.X0, (std::vector<double>{-5, 5}));
    EXPECT_EQ(s.X1, (std::vector<double>{3, 4}));
}

} // namespace
} // namespace quorvel
