/*
 * Pins down which typed texts are accepted and what numbers they become, with no session involved.
 * Each test walks a table of texts and expected results. The readers differ in strictness: the
 * number of variables and the degree are read from the leading part of a text, with 0 for one that
 * has no number, while limits and counts must be numeric as a whole and follow the given
 * NumberFormat.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "model/PanelRules.h"

namespace quorvel {
namespace {

constexpr NumberFormat PointDecimal{'.', ','};

TEST(PanelRules, NumberOfVariables) {
    struct Case {
        const char* text;
        // The highest variable index, one less than the number of variables, or empty when the
        // text is refused.
        std::optional<std::int32_t> lastVar;
    };
    // One is subtracted and halves go to the even number: "1.5" gives 0.5 and then 0, "2.5" gives
    // 1.5 and then 2, and "3.5" gives 2.5 and then 2. "0.5" becomes -0.5, which rounds to 0 and
    // passes, while "0.49" becomes -0.51, rounds to -1 and is refused. The upper limit applies to
    // the unrounded number, so "4.0001" is refused.
    const Case cases[] = {
        {"1", 0},
        {"2", 1},
        {"4", 3},
        {"0.5", 0},
        {"1.5", 0},
        {"2.5", 2},
        {"3.5", 2},
        {"3abc", 2},
        {" 3", 2},
        {"0", std::nullopt},
        {"0.3", std::nullopt},
        {"0.49", std::nullopt},
        {"5", std::nullopt},
        {"4.0001", std::nullopt},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1E400", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkOrder(c.text), c.lastVar) << '"' << c.text << '"';
}

TEST(PanelRules, NamesAreSplitAtEveryCommaWithoutTrimming) {
    struct Case {
        const char* text;
        std::int32_t lastVar;
        std::vector<std::string> names;
        bool accepted;
        // How many labels were set before the check stopped; it stays 0 when the number of pieces
        // is wrong.
        int captionsSet;
    };
    // An empty text yields no pieces at all, whereas a single comma yields two empty ones and a
    // trailing comma adds one. Spaces stay part of the names.
    const Case cases[] = {
        {"x,y", 1, {"x", "y"}, true, 2},
        {"x, y", 1, {"x", " y"}, true, 2},
        {" x , y ", 1, {" x ", " y "}, true, 2},
        {"alpha", 0, {"alpha"}, true, 1},
        {"u,v,w,t", 3, {"u", "v", "w", "t"}, true, 4},
        {"x,y,", 1, {"x", "y", ""}, false, 0},
        {"x", 1, {"x"}, false, 0},
        {"x,,y", 1, {"x", "", "y"}, false, 0},
        {"", 0, {}, false, 0},
        {",", 0, {"", ""}, false, 0},
        // With the right number of pieces, the labels are set up to the first empty piece.
        {"x,,y", 2, {"x", "", "y"}, false, 1},
        {",y", 1, {"", "y"}, false, 0},
        {"x,", 1, {"x", ""}, false, 1},
        // A name with a double quote could not be kept in the problem file.
        {"x,\"y\"", 1, {"x", "\"y\""}, false, 1},
        {"a\"b,y", 1, {"a\"b", "y"}, false, 0},
    };
    for (const auto& c : cases) {
        NamesCheck r = checkNames(c.text, c.lastVar);
        EXPECT_EQ(r.names, c.names) << '"' << c.text << "\" with LastVar " << c.lastVar;
        EXPECT_EQ(r.accepted, c.accepted) << '"' << c.text << "\" with LastVar " << c.lastVar;
        EXPECT_EQ(r.captionsSet, c.captionsSet) << '"' << c.text << "\" with LastVar " << c.lastVar;
    }
}

TEST(PanelRules, LimitsMustBeFiniteNumbers) {
    constexpr NumberFormat CommaDecimal{',', '.'};
    struct Case {
        const char* text;
        NumberFormat format;
        bool accepted;
    };
    // Grouping characters are dropped before the size is judged. "1,000E306" therefore means
    // 1E309, and with CommaDecimal the point in "9.9E307" only groups, which makes it 99E307; both
    // exceed the largest double, about 1.797E308.
    const Case cases[] = {
        {"1e3", PointDecimal, true},
        {"-2.5", PointDecimal, true},
        {"1,000", PointDecimal, true},
        {"2,5", CommaDecimal, true},
        {"1E308", PointDecimal, true},
        {"-1.7E308", PointDecimal, true},
        {"abc", PointDecimal, false},
        {"", PointDecimal, false},
        {"3abc", PointDecimal, false},
        // Numeric texts whose value no double holds: every later command would refuse them.
        {"1E400", PointDecimal, false},
        {"-1E400", PointDecimal, false},
        {"1.8E308", PointDecimal, false},
        {"1,000E306", PointDecimal, false},
        {"9.9E307", CommaDecimal, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkLimit(c.text, c.format), c.accepted) << '"' << c.text << '"';
}

TEST(PanelRules, DegreeMustBeBelowTheNumberOfValues) {
    struct Case {
        const char* degree;
        const char* points;
        bool accepted;
    };
    // The sign and the size are tested on the unrounded number: "-0.4" is refused although it
    // rounds to 0, "-0" equals 0 and passes, and "4.9" is below 5. A count of "1,000" is read only
    // up to the comma, as 1, so degree 1 is not below it.
    const Case cases[] = {
        {"0", "5", true},    {"1", "5", true},     {"4", "5", true},   {"abc", "5", true},
        {"", "5", true},     {"4.9", "5", true},   {"-0", "5", true},  {"5", "5", false},
        {"-1", "5", false},  {"-0.4", "5", false}, {"6", "5", false},  {"1E400", "5", false},
        {"0", "abc", false}, {"0", "", false},     {"2", "2.5", true}, {"1", "1,000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkDegree(c.degree, c.points), c.accepted)
            << '"' << c.degree << "\" against \"" << c.points << '"';
}

TEST(PanelRules, CountMustConvertToAtLeastTwoThatFitsTheCounters) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // Here the comma groups, so "1,000" is a thousand. The limits apply before rounding: "1.9" is
    // refused though it would round to 2. 2147483647 is the largest 32-bit signed integer, and one
    // more is refused.
    const Case cases[] = {
        {"2", true},     {"3", true},          {" 10 ", true}, {"2.4", true},   {"1e3", true},
        {"1,000", true}, {"2147483647", true}, {"1.9", false}, {"1", false},    {"0", false},
        {"-5", false},   {"", false},          {"abc", false}, {"3abc", false}, {"2147483648", false},
        {"1E20", false}, {"1E400", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkPoints(c.text, PointDecimal), c.accepted) << '"' << c.text << '"';
}

TEST(PanelRules, DegreeAndIntervalCountOfAText) {
    struct Case {
        const char* text;
        std::int32_t degree;
        // The number of intervals, one less than the number of values.
        std::int32_t points;
    };
    // The count loses one before rounding, so "4.5" becomes 3.5 and then 4, while the degree
    // rounds 4.5 itself to 4. A text without a number reads as 0, giving degree 0 and -1
    // intervals. "1E20" is held at the largest 32-bit integer instead of overflowing.
    const Case cases[] = {
        {"2", 2, 1},
        {"2.0", 2, 1},
        {"2.5", 2, 2},
        {"1.5", 2, 0},
        {"3.5", 4, 2},
        {"4.5", 4, 4},
        {"abc", 0, -1},
        {"1,000", 1, 0},
        {"3abc", 3, 2},
        {"1E20", std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(degreeOf(c.text), c.degree) << '"' << c.text << '"';
        EXPECT_EQ(pointsOf(c.text), c.points) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace quorvel
