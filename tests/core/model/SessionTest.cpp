/*
 * Tests the state a Session holds: its start values, what a reset clears, and how its value arrays
 * and derived counts follow Points. Most tests build the expected session as a copy or from
 * scratch, change just the fields that should differ and compare whole objects, so an unplanned
 * write to any compared field shows up. Degree and Points are edited directly, and the arrays and
 * scalar copies follow only once ResizeVarValues or SyncAxisCounts is called.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model/Session.h"

namespace quorvel {
namespace {

// A session with something in every field, so that a reset shows what it clears and keeps.
Session dirtySession() {
    Session s;
    s.startUp();
    s.LastVar = 2;
    s.CurVar = 3;
    // Agrees with the Points set below: highest indexes 1, 2 and 3 mean 2 * 3 * 4 = 24 grid
    // points.
    s.NumData = 24;
    s.VarName = {"x", "y", "z"};
    s.Degree = {1, 2, 3, 0};
    s.Points = {1, 2, 3, 0};
    s.LowerLimit = {-1, -2, -3, 0};
    s.UpperLimit = {1, 2, 3, 0};
    s.Center = {0.5, 0.5, 0.5, 0};
    s.Step = {2, 2, 2, 0};
    s.Spaced = {true, true, false, false};
    s.PowerBasis = {true, true, true, false};
    s.TrigBasis = {false, true, false, false};
    s.Period = {6.28, 6.28, 6.28, 0};
    s.EvalPoint = {1, 2, 3, 0};
    s.EvalOffset = {0.5, 1.5, 2.5, 0};
    s.ValuesGiven = {true, false, true, false};
    s.AddCount = {2, 0, 3, 0};
    s.FunIndex = {1, 1, 2, 0};
    s.StartSet = {"a", "b"};
    s.X1 = {4, 5, 6};
    // The table must be given its bounds first, since the element written next does not exist in
    // the single-element table that startUp leaves.
    EXPECT_TRUE(s.FunVal.recreate(1, 2, 3, 0));
    s.FunVal(1, 1, 1, 0) = 9;
    s.ResultsReady = true;
    s.VarXValue = 7;
    s.StartDir = "/tmp";
    return s;
}

TEST(Session, StartUpLeavesOneZeroInEveryTableAndArray) {
    Session s = dirtySession();
    s.startUp();

    // A default session differs from a started one only in the four fields set here. The constants
    // use atan and exp because the comparison is exact and a rounded literal could differ in the
    // last bit.
    Session expected;
    expected.CurVar = 1;
    expected.halfpi = 2 * std::atan(1.0);
    expected.pi = 4 * std::atan(1.0);
    expected.e = std::exp(1.0);
    EXPECT_TRUE(s == expected);

    EXPECT_EQ(s.LastVar, 0);
    EXPECT_EQ(s.CurVar, 1);
    EXPECT_DOUBLE_EQ(s.pi, 3.14159265358979323846);
    EXPECT_DOUBLE_EQ(s.halfpi, s.pi / 2);
    EXPECT_DOUBLE_EQ(s.e, 2.71828182845904523536);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s.values(k), std::vector<double>{0.0}) << k;
    for (const Table4* t : {&s.FunVal, &s.Coef}) {
        // Stops the test if the size is wrong, before the element at (0, 0, 0, 0) is read.
        ASSERT_EQ(t->size(), 1u);
        for (int axis = 0; axis < 4; ++axis)
            EXPECT_EQ(t->upper(axis), 0);
        EXPECT_EQ((*t)(0, 0, 0, 0), 0.0);
    }
    EXPECT_TRUE(s.VarName.empty());
    EXPECT_FALSE(s.ResultsReady);
    EXPECT_FALSE(s.LoadingFile);
}

TEST(Session, ResetVariableArraysClearsThePerVariableFieldsOnly) {
    Session s = dirtySession();
    // Every field not cleared below must survive the reset, the tables and value arrays included.
    // A new per-variable field needs a value in dirtySession and a line here, or the test cannot
    // tell whether it is cleared.
    Session expected = s;
    expected.VarName.clear();
    expected.Degree = {};
    expected.Points = {};
    expected.LowerLimit = {};
    expected.UpperLimit = {};
    expected.Center = {};
    expected.Step = {};
    expected.Spaced = {};
    expected.PowerBasis = {};
    expected.TrigBasis = {};
    expected.Period = {};
    expected.EvalPoint = {};
    expected.EvalOffset = {};
    expected.ValuesGiven = {};
    expected.AddCount = {};
    expected.FunIndex = {};

    s.ResetVariableArrays();
    EXPECT_TRUE(s == expected);
    EXPECT_EQ(s.LastVar, 2);
    EXPECT_EQ(s.StartSet, (std::vector<std::string>{"a", "b"}));
}

TEST(Session, ResizeVarValuesKeepsTheValuesThatRemain) {
    Session s;
    s.startUp();
    s.X1 = {1, 2, 3};

    // Points holds the highest index, so 4 asks for five values; the two added ones are zero.
    s.Points[1] = 4;
    EXPECT_TRUE(s.ResizeVarValues(1));
    EXPECT_EQ(s.X1, (std::vector<double>{1, 2, 3, 0, 0}));

    s.Points[1] = 1;
    EXPECT_TRUE(s.ResizeVarValues(1));
    EXPECT_EQ(s.X1, (std::vector<double>{1, 2}));

    // Growing again after the cut fills with zeros: the old third value 3 must not come back.
    s.Points[1] = 3;
    EXPECT_TRUE(s.ResizeVarValues(1));
    EXPECT_EQ(s.X1, (std::vector<double>{1, 2, 0, 0}));
    EXPECT_EQ(s.X0, std::vector<double>{0.0});
}

TEST(Session, ResizeVarValuesOfANumberThatIsNoVariableDoesNothing) {
    Session s;
    s.startUp();
    // startUp left one value in each array, so a resize of any of them would give three and break
    // the comparison.
    s.Points = {2, 2, 2, 2};
    const Session before = s;
    for (int k : {-1, 4, 100}) {
        // A number that is no variable counts as success, not as a failed resize.
        EXPECT_TRUE(s.ResizeVarValues(k)) << k;
        EXPECT_TRUE(s == before) << k;
    }
}

// The scalar copies and the grid size follow Degree and Points; a variable beyond LastVar,
// whose count the tables do not use, adds no points.
TEST(Session, SyncAxisCountsDerivesTheScalarCopiesAndTheGridSize) {
    Session s;
    s.startUp();
    s.LastVar = 1;
    s.Degree = {2, 1, 0, 0};
    s.Points = {4, 2, 0, 0};
    // Two variables are in use, so the grid has (4 + 1) * (2 + 1) = 15 points.
    s.SyncAxisCounts();
    EXPECT_EQ(s.degs(), (std::array<std::int32_t, 4>{2, 1, 0, 0}));
    EXPECT_EQ(s.pts(), (std::array<std::int32_t, 4>{4, 2, 0, 0}));
    EXPECT_EQ(s.NumData, 15);

    // The fourth variable lies beyond LastVar: its count is still copied to Pts3 but does not
    // multiply the grid size by 7.
    s.Points[3] = 6;
    s.SyncAxisCounts();
    EXPECT_EQ(s.NumData, 15);
    EXPECT_EQ(s.Pts3, 6);
}

// A variable number outside 0..3 is a caller's fault that a debug build stops at.
TEST(SessionDeathTest, ValuesOfANumberThatIsNoVariableStopsADebugBuild) {
    Session s;
    s.startUp();
    // In a build with NDEBUG defined this macro merely runs the statement and expects no death.
    EXPECT_DEBUG_DEATH((void)s.values(4), "outside 0..3");
    EXPECT_DEBUG_DEATH((void)s.values(-1), "outside 0..3");
}

struct AccessCase {
    double ix;
    double i;
    bool selects; // whether (ix, i) reaches an element at all
    int variable; // the array it reaches
    std::size_t index;
};

class VarXAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        s.startUp();
        // The tens digit tells the array and the units digit the index, so a read from the wrong
        // place cannot give the right number by chance.
        s.X0 = {10, 11, 12, 13};
        s.X1 = {20, 21, 22, 23};
        s.X2 = {30, 31, 32, 33};
        s.X3 = {40, 41, 42, 43};
    }
    Session s;
};

TEST_F(VarXAccess, GetAndSetSelectTheVariableFirstAndRoundTheIndexHalvesToEven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the index i is rounded: 1.5 and 2.5 both give 2, and -0.4 gives 0. The variable number
    // must be whole, so 1.5 there selects nothing, and neither does a NaN or an index outside 0 to
    // 3.
    const AccessCase cases[] = {
        {0, 0, true, 0, 0},   {3, 3, true, 3, 3},   {2.0, 1, true, 2, 1},  {1, 1.5, true, 1, 2},
        {1, 2.5, true, 1, 2}, {1, 0.5, true, 1, 0}, {1, 2.6, true, 1, 3},  {1, -0.4, true, 1, 0},
        {4, 0, false, 0, 0},  {-1, 0, false, 0, 0}, {1.5, 0, false, 0, 0}, {nan, 0, false, 0, 0},
        {1, -1, false, 0, 0}, {1, 4, false, 0, 0},  {1, nan, false, 0, 0}, {1, 1e20, false, 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        // Copied before VarXValue is touched, so the array contents are the untouched ones and the
        // expected VarXValue has to be set separately below.
        const Session before = s;
        // No array holds -99, so finding it afterwards proves that nothing was read.
        s.VarXValue = -99;
        s.GetVarX(c.ix, c.i);
        if (c.selects)
            EXPECT_EQ(s.VarXValue, s.values(c.variable)[c.index]) << c.ix << ", " << c.i;
        else
            EXPECT_EQ(s.VarXValue, -99) << c.ix << ", " << c.i;

        // SetVarX takes the value to store from VarXValue, so it must be set before the call.
        s.VarXValue = 5.5;
        s.SetVarX(c.ix, c.i);
        Session expected = before;
        expected.VarXValue = 5.5;
        if (c.selects) expected.values(c.variable)[c.index] = 5.5;
        EXPECT_TRUE(s == expected) << c.ix << ", " << c.i;
    }
}

} // namespace
} // namespace quorvel
