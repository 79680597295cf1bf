/*
 * Checks the messages that explain a refused panel field, first against fixed texts and then
 * against the accept-or-refuse functions from PanelRules.h. A table of cases is dispatched by
 * field word to the matching refusal function, where an empty optional means the text is accepted.
 * A second test swaps the decimal and grouping characters. The last one feeds a shared list of
 * awkward texts to both sides and compares only whether a reason exists, since the wording is
 * settled by the table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/FieldReasons.h"
#include "model/PanelRules.h"

namespace quorvel {
namespace {

// The decimal character comes first, then the grouping one, so "1,000" is a valid number under
// PointDecimal and "2,5" means two and a half under CommaDecimal.
constexpr NumberFormat PointDecimal{'.', ','};
constexpr NumberFormat CommaDecimal{',', '.'};

using Reason = std::optional<std::string>;

TEST(FieldReasons, SayWhyEachFieldIsRefused) {
    struct Case {
        const char* field;
        const char* text;
        const char* other; // the count text for a degree, the variable count - 1 for names
        Reason reason;
    };
    // The order of the checks shows in the rows. "x,y," for two names splits into three pieces, so
    // the wrong count is reported, not the empty piece; "x,,y" for three names has the right
    // count, so piece 2 is reported. A degree is compared with the count as typed: 2 is below 2.5,
    // 3 is not, and a count of "abc" reads as 0.
    const Case cases[] = {
        {"order", "0", "", "Type a number of variables from 1 to 4"},
        {"order", "5", "", "Type a number of variables from 1 to 4"},
        {"order", "abc", "", "Type a number of variables from 1 to 4"},
        {"order", "0.5", "", std::nullopt},
        {"order", "3abc", "", std::nullopt},
        {"names", "x,y", "1", std::nullopt},
        {"names", "u,v,w", "3", "Type 4 names, separated by commas"},
        {"names", "x,y,", "1", "Type 2 names, separated by commas"},
        {"names", "", "1", "Type 2 names, separated by commas"},
        {"names", "x,y", "0", "Type 1 name, without commas"},
        {"names", "x,,y", "2", "Name 2 is empty"},
        {"names", ",y", "1", "Name 1 is empty"},
        {"names", "x,\"y\"", "1", "Name 2 holds a double quote, which a problem file cannot keep"},
        {"lower", "-2.5", "", std::nullopt},
        {"lower", "1,000", "", std::nullopt},
        {"lower", "abc", "", "The lower limit must be a number"},
        {"lower", "", "", "The lower limit must be a number"},
        {"upper", "x1", "", "The upper limit must be a number"},
        {"upper", "1E400", "", "The upper limit is too large in size for a number"},
        {"lower", "-1E400", "", "The lower limit is too large in size for a number"},
        {"degree", "4", "5", std::nullopt},
        {"degree", "abc", "5", std::nullopt},
        {"degree", "5", "5", "The degree must be less than the number of values (5)"},
        {"degree", "3", "3", "The degree must be less than the number of values (3)"},
        {"degree", "2", "2.5", std::nullopt},
        {"degree", "3", "2.5", "The degree must be less than the number of values (2.5)"},
        {"degree", "1", "abc", "The degree must be less than the number of values (0)"},
        {"degree", "-1", "5", "The degree must be 0 or more"},
        {"degree", "1E400", "5", "The degree is too large"},
        {"points", "2", "", std::nullopt},
        {"points", "1.9", "", "The number of values must be at least 2"},
        {"points", "-3", "", "The number of values must be at least 2"},
        {"points", "", "", "The number of values must be a number"},
        {"points", "two", "", "The number of values must be a number"},
        {"points", "1E400", "", "The number of values is too large"},
        {"points", "3E9", "", "The number of values is too large"},
    };
    for (const Case& c : cases) {
        const std::string field = c.field;
        Reason got;
        // The field words must match the table's spelling: a word that fits none of these lines
        // calls nothing and leaves got empty, just like an accepted text.
        if (field == "order") got = orderRefusal(c.text);
        // std::stoi throws on an empty text, so every names row has to carry a number in its third
        // column.
        if (field == "names") got = namesRefusal(c.text, std::stoi(c.other));
        if (field == "lower") got = limitRefusal(c.text, PointDecimal, false);
        if (field == "upper") got = limitRefusal(c.text, PointDecimal, true);
        if (field == "degree") got = degreeRefusal(c.text, c.other);
        if (field == "points") got = pointsRefusal(c.text, PointDecimal);
        EXPECT_EQ(got, c.reason) << c.field << " \"" << c.text << "\"";
    }
}

TEST(FieldReasons, FollowTheLocaleLikeTheChecks) {
    EXPECT_EQ(limitRefusal("2,5", CommaDecimal, false), std::nullopt);
    // The decimal character may occur only once, so the second comma makes this no number.
    EXPECT_EQ(limitRefusal("2,5,1", CommaDecimal, false), Reason("The lower limit must be a number"));
    EXPECT_EQ(pointsRefusal("2,5", CommaDecimal), std::nullopt);
}

// A reason appears exactly when the check refuses, whatever the text: the status bar never
// explains an accepted field nor stays silent about a refused one.
TEST(FieldReasons, AgreeWithTheChecks) {
    // The list mixes range edges, overflow and underflow, trailing letters, signs without digits
    // and name lists, because each text is offered to every field, not just the one it suits.
    const char* texts[] = {"",       "0",   "1",    "2",   "3",   "4",     "5",    "0.5",
                           "0.49",   "2.5", "-1",   "-0",  "1.9", "1,000", "1E3",  "1E400",
                           "1e-400", "abc", "3abc", " 3 ", "x,y", ",",     "x,,y", "a,b,c",
                           "\"",     "D2",  "1D2",  "+",   "-",   ".",     "1.2.3"};
    for (const char* a : texts) {
        EXPECT_EQ(orderRefusal(a).has_value(), !checkOrder(a).has_value()) << a;
        // Covers one to four variables: "a,b,c" is accepted only when lastVar is 2.
        for (std::int32_t lastVar = 0; lastVar < 4; ++lastVar)
            EXPECT_EQ(namesRefusal(a, lastVar).has_value(), !checkNames(a, lastVar).accepted) << a;
        for (bool upper : {false, true})
            EXPECT_EQ(limitRefusal(a, PointDecimal, upper).has_value(), !checkLimit(a, PointDecimal)) << a;
        EXPECT_EQ(pointsRefusal(a, PointDecimal).has_value(), !checkPoints(a, PointDecimal)) << a;
        // A degree is judged against a count text, so every text is paired with every other and
        // with itself.
        for (const char* b : texts)
            EXPECT_EQ(degreeRefusal(a, b).has_value(), !checkDegree(a, b)) << a << " / " << b;
    }
}

} // namespace
} // namespace quorvel
