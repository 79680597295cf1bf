/*
 * Checks the steps that move an entry position through the grid of function values, and the
 * reading of typed indices. The walk functions take the last index of each variable, not its
 * count, together with the number of the last variable in use. Typed text goes through
 * indexInRange and indexOf for one box, or through parseStartSet for a whole point. The last tests
 * cover table access by grid point and the refilling of values that were not typed.
 */
#include <gtest/gtest.h>

#include "entry/FunctionWalk.h"

namespace quorvel {
namespace {

TEST(FunctionWalk, NextPointVisitsTheGridLastVariableFastestAndWraps) {
    // Two variables with 3 and 2 values.
    const PerVar<std::int32_t> points{2, 1, 0, 0};
    // The start (0,0) appears only at the end, because each entry is compared after a step.
    const std::vector<GridPoint> expected{{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0},
                                          {2, 0, 0, 0}, {2, 1, 0, 0}, {0, 0, 0, 0}};
    GridPoint p{0, 0, 0, 0};
    for (const GridPoint& want : expected) {
        nextPoint(p, points, 1);
        EXPECT_EQ(p, want);
    }
    // The forward walk has ended on the last entry, so the way back begins with the one before it.
    for (auto it = expected.rbegin() + 1; it != expected.rend(); ++it) {
        previousPoint(p, points, 1);
        EXPECT_EQ(p, *it);
    }
    previousPoint(p, points, 1); // from (0,1) back to (0,0), then before the first comes the last
    previousPoint(p, points, 1);
    EXPECT_EQ(p, (GridPoint{2, 1, 0, 0}));
}

TEST(FunctionWalk, CarryAndBorrowRunThroughFourVariables) {
    const PerVar<std::int32_t> points{1, 2, 1, 3};
    // Every variable after the first is at its last index, so one step resets all three and
    // carries into the first.
    GridPoint p{0, 2, 1, 3};
    nextPoint(p, points, 3);
    EXPECT_EQ(p, (GridPoint{1, 0, 0, 0}));
    previousPoint(p, points, 3);
    EXPECT_EQ(p, (GridPoint{0, 2, 1, 3}));
    p = {1, 2, 1, 3};
    nextPoint(p, points, 3);
    EXPECT_EQ(p, (GridPoint{0, 0, 0, 0}));
    // One variable: only index 0 moves.
    GridPoint q{4, 0, 0, 0};
    nextPoint(q, {4, 0, 0, 0}, 0);
    EXPECT_EQ(q, (GridPoint{0, 0, 0, 0}));
}

TEST(FunctionWalk, StepIndexWrapsWithoutCarry) {
    struct Case {
        std::int32_t index, last;
        int delta;
        std::int32_t want;
    } cases[] = {{0, 2, +1, 1}, {2, 2, +1, 0}, {0, 2, -1, 2}, {1, 2, -1, 0}, {2147483647, 2147483647, +1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(stepIndex(c.index, c.last, c.delta), c.want) << c.index << " " << c.delta;
}

TEST(FunctionWalk, IndexBoxRange) {
    struct Case {
        const char* text;
        bool inRange;
    } cases[] = {{"0", true},     {"2", true}, {"2.4", false}, {"9", false},     {"-1", false},
                 {"-0.2", false}, {"", true},  {"1.6", true},  {"1E400", false}, {"abc", true}};
    for (const Case& c : cases)
        EXPECT_EQ(indexInRange(c.text, 2), c.inRange) << c.text;
    EXPECT_EQ(indexOf("1.6"), 2);
    // The tie goes down to 2 here, not up to 3.
    EXPECT_EQ(indexOf("2.5"), 2);
    EXPECT_EQ(indexOf(" 1"), 1);
}

TEST(FunctionWalk, StartSet) {
    const PerVar<std::int32_t> points{2, 1, 0, 0}; // 3 and 2 values
    struct Case {
        const char* answer;
        bool accepted;
        // Too few pieces are refused, while pieces beyond the variables in use are ignored even
        // when they are not numbers. A lone comma gives two empty pieces, both read as 0.
        GridPoint point;
    } cases[] = {
        {"0,0", true, {0, 0, 0, 0}}, {"3,0", false, {}},
        {"2.4,0", false, {}},        {"1.6,0", true, {2, 0, 0, 0}},
        {"-1,0", false, {}},         {"1", false, {}},
        {"0,2", false, {}},          {"1,1,7,x", true, {1, 1, 0, 0}},
        {",", true, {0, 0, 0, 0}},   {"1E400,0", false, {}},
    };
    for (const Case& c : cases) {
        auto got = parseStartSet(c.answer, points, 1);
        ASSERT_EQ(got.has_value(), c.accepted) << c.answer;
        if (got) {
            EXPECT_EQ(got->point, c.point) << c.answer;
        }
    }
    auto blanks = parseStartSet(" 1, 1", points, 1);
    ASSERT_TRUE(blanks);
    // The pieces keep their blanks as typed; only the numbers read from them ignore the blanks.
    EXPECT_EQ(blanks->pieces, (std::vector<std::string>{" 1", " 1"}));
    EXPECT_EQ(blanks->point, (GridPoint{1, 1, 0, 0}));
}

TEST(FunctionWalk, ValuesOutsideTheTableAreNeitherReadNorWritten) {
    Session s;
    EXPECT_TRUE(s.FunVal.recreate(2, 1, 0, 0));
    storeFunVal(s, {2, 1, 0, 0}, 7.5);
    EXPECT_EQ(funValAt(s, {2, 1, 0, 0}), 7.5);
    const Table4 before = s.FunVal;
    // Each of these points leaves the table on a different axis, and the comparison with the copy
    // shows that no other element was hit instead.
    storeFunVal(s, {3, 0, 0, 0}, 1);
    storeFunVal(s, {0, -1, 0, 0}, 1);
    storeFunVal(s, {0, 0, 1, 0}, 1);
    EXPECT_EQ(s.FunVal, before);
    EXPECT_EQ(funValAt(s, {0, 2, 0, 0}), 0.0);
}

TEST(FunctionWalk, RegeneratesOnlyUntypedValues) {
    Session s;
    s.startUp();
    s.LastVar = 1;
    s.Points = {2, 1, 0, 0};
    s.LowerLimit = {-5, 1, 0, 0};
    s.Step = {5, 0.5, 0, 0};
    // X0 has one value where three are needed, so it is rebuilt as -5 + 5 * i. X1 is marked as
    // given and keeps 7 and 8, although its limit and step would make 1 and 1.5.
    s.X0 = {9};
    s.X1 = {7, 8};
    s.ValuesGiven = {false, true, false, false};
    ASSERT_TRUE(regenerateUntypedValues(s));
    EXPECT_EQ(s.X0, (std::vector<double>{-5, 0, 5}));
    EXPECT_EQ(s.X1, (std::vector<double>{7, 8}));
}

} // namespace
} // namespace quorvel
