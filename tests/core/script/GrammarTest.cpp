/*
 * Runs one script line after another and compares the value of r, or the error text, with a table
 * row. The fixture's run gives an empty text for success and the error's description otherwise;
 * variables are read back with valueOf. Rows of one test share an engine and the object sh, so
 * names keep their values from row to row and the order of rows can matter.
 */
#include "ScriptFixture.h"

#include <cmath>

namespace quorvel {
namespace {

struct ValueCase {
    const char* line; // assigns r, among others
    double r;
};

class Grammar : public ScriptFixture {};

TEST_F(Grammar, EvaluatesWithTheLanguagesPrecedenceAndAssociativity) {
    const ValueCase cases[] = {
        {"r = 1 + 2 * 3", 7},
        {"r = (1 + 2) * 3", 9},
        {"r = 10 - 4 - 3", 3},
        {"r = 12 / 3 / 2", 2},
        {"r = -2^2", -4},
        {"r = 2^-1", 0.5},
        {"r = 2^3^2", 64},
        {"r = -2 * 3 + 1", -5},
        {"r = 2 * -3", -6},
        {"r = 7 \\ 2 * 3", 1},       // \ below *
        {"r = 7 Mod 4 \\ 2", 1},     // Mod below "\"
        {"r = 2 + 7 mod 4", 5},      // + below Mod
        {"r = 1 - 2 Mod 3 * 2", -1}, // 2 Mod 6
        {"r = --1", 1},
        {"r = -+-3", 3},
        {"r=2^-2*4", 1},
        {"r =\t( ( 4 ) )\t", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), "") << c.line;
        // Exact comparison is fine here: the results are small whole numbers or 0.5, which a
        // double holds exactly.
        EXPECT_EQ(engine.valueOf("r"), c.r) << c.line;
    }
}

TEST_F(Grammar, ReadsNumbersNamesAndSeparatorsAsTheLanguageDoes) {
    // Names ignore case, and one never assigned reads as 0. Keep neverAssigned and my_var1 out of
    // other rows, since an assignment would last and change their results.
    const ValueCase cases[] = {
        {"r = .5", 0.5},
        {"r = 2E-3", 0.002},
        {"r = 1.5e+2", 150},
        {"r = 1.", 1},
        {"r = 007", 7},
        {"X = 3 : r = x * 2", 6},
        {"R = SQR(16)", 4},
        {"a = 1 : b = a + 1 : r = b * 10", 20},
        {"::r = 3::", 3},
        {"a = 2\nr = a * a", 4},
        {"r = 5 ' the rest is a comment: r = 6", 5},
        {"r = 1 : Rem r = 2", 1},
        {"r = neverAssigned + 1", 1},
        {"r = True", -1},
        {"r = False + Empty", 0},
        {"r = my_var1 + 2", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), "") << c.line;
        EXPECT_EQ(engine.valueOf("r"), c.r) << c.line;
    }
}

TEST_F(Grammar, CallsTheBuiltInFunctions) {
    const ValueCase cases[] = {
        {"r = Atn(1)", std::atan(1.0)},
        {"r = Exp(1)", std::exp(1.0)},
        {"r = Log(10)", std::log(10.0)},
        {"r = Sqr(2)", std::sqrt(2.0)},
        {"r = Sin(1) + Cos(1) * Tan(1)", std::sin(1.0) + std::cos(1.0) * std::tan(1.0)},
        {"r = Abs(-2.5)", 2.5},
        {"r = Int(-2.5)", -3},
        {"r = Fix(-2.5)", -2},
        {"r = Sgn(-3) * 10 + Sgn(0) + Sgn(.1) * 100", 90},
        {"r = Round(2.5) + Round(3.5) * 10", 42},
        {"r = Round(-2.5)", -2},
        {"r = Round(1.2345, 2)", 1.23},
        {"r = Round(0.125, 2)", 0.12},
        {"r = Round(1.5, 0.4)", 2},
        {"r = CDbl(3)", 3},
        {"r = (2.5 \\ 1) + (3.5 \\ 1) * 10", 42}, // operands round halves to even first
        {"r = -7 \\ 2", -3},
        {"r = -7 Mod 3", -1},
        {"r = 5.5 Mod 2", 0},
        {"r = -2147483648 \\ 1", -2147483648.0},
        {"r = (-8) ^ (1 / 3 * 3)", -8},
        {"r = 0 ^ 0", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), "") << c.line;
        // Allows a few units in the last place, since these results come from floating-point
        // functions and sums.
        EXPECT_DOUBLE_EQ(engine.valueOf("r"), c.r) << c.line;
    }
}

TEST_F(Grammar, ReachesTheObjectByBareNamesAndThroughSh) {
    // The order counts: the row that assigns PI changes the object's own field, so rows that need
    // the true pi stand before it. Storing 2.5 in ierr, a whole number, rounds to the even 2.
    const ValueCase cases[] = {
        {"r = Asin(0.5) - sh.Asin(0.5)", 0},
        {"r = sh.ASIN(1) - HALFPI", 0},
        {"r = pi - sh.pi + sh.pi()", std::atan(1.0) * 4},
        {"PI = 3 : r = sh.pi", 3},
        {"sh.x = 2 : r = x * 10", 20},
        {"sh . x = 4 : r = sh . x", 4},
        {"sh.ierr = 2.5 : r = ierr", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), "") << c.line;
        EXPECT_DOUBLE_EQ(engine.valueOf("r"), c.r) << c.line;
    }
    // The C++ object itself is checked, showing that bare and sh. names wrote to its fields and
    // not to script variables of the same name.
    EXPECT_EQ(sh.pi, 3);
    EXPECT_EQ(sh.x, 4);
    EXPECT_EQ(sh.ierr, 2);
    EXPECT_EQ(engine.valueOf("SH.X"), 4);
}

struct ErrorCase {
    const char* line;
    const char* description;
};

TEST_F(Grammar, ReportsEachErrorAndChangesNothing) {
    const ErrorCase cases[] = {
        {"r = ", "Expected expression"},
        {"r = 1 +", "Expected expression"},
        {"r = ()", "Expected expression"},
        {"r = Mod", "Expected expression"},
        {"r = Sqr(1,)", "Expected expression"},
        {"r = (1 + 2", "Expected ')'"},
        {"r = Sqr(4", "Expected ')'"},
        {"r = 1 2", "Expected end of statement"},
        {"r = 1)", "Expected end of statement"},
        {"r = 2x", "Expected end of statement"},
        {"2x = 1", "Syntax error"},
        {"= 1", "Syntax error"},
        {"Mod = 1", "Syntax error"},
        {"my var = 1.5", "Expected '='"},
        {"r", "Expected '='"},
        {"r = sh.", "Expected identifier"},
        {"r = $", "Invalid character"},
        {"r = 1 # 2", "Invalid character"},
        {"Asin = 1", "Illegal assignment: 'Asin'"},
        {"sh.Acos = 1", "Illegal assignment: 'Acos'"},
        {"SQR = 1", "Illegal assignment: 'SQR'"},
        {"sh = 1", "Illegal assignment: 'sh'"},
        {"Time = 1", "Illegal assignment: 'Time'"},
        {"len = 2", "Illegal assignment: 'len'"},
        {"Mid(1) = 2", "Illegal assignment: 'Mid'"},
        {"r = q(1)", "Type mismatch: 'q'"},
        {"q(1) = 2", "Type mismatch: 'q'"},
        {"r = Sqr(1, 2)", "Wrong number of arguments or invalid property assignment: 'Sqr'"},
        {"r = Sqr", "Wrong number of arguments or invalid property assignment: 'Sqr'"},
        {"r = Round(1, 2, 3)", "Wrong number of arguments or invalid property assignment: 'Round'"},
        {"r = Asin", "Wrong number of arguments or invalid property assignment: 'Asin'"},
        {"r = sh.Asin()", "Wrong number of arguments or invalid property assignment: 'Asin'"},
        {"r = pi(1)", "Wrong number of arguments or invalid property assignment: 'pi'"},
        {"r = 1 / 0", "Division by zero"},
        {"r = 5 \\ 0", "Division by zero"},
        {"r = 5 Mod 0.4", "Division by zero"},
        {"r = 0 ^ -1", "Division by zero"},
        {"r = 0 / 0", "Overflow"},
        {"r = 1E308 * 10", "Overflow"},
        {"r = -1E308 - 1E308", "Overflow"},
        {"r = 1E400", "Overflow"},
        {"r = 10 ^ 400", "Overflow"},
        {"r = 3E9 \\ 1", "Overflow"},
        {"r = -2147483648 \\ -1", "Overflow"},
        {"sh.ierr = 3E9", "Overflow"},
        {"r = Exp(800)", "Overflow: 'Exp'"},
        {"r = Sqr(-1)", "Invalid procedure call or argument: 'Sqr'"},
        {"r = Log(0)", "Invalid procedure call or argument: 'Log'"},
        {"r = log(-1)", "Invalid procedure call or argument: 'log'"},
        {"r = Round(1.5, -1)", "Invalid procedure call or argument: 'Round'"},
        {"r = (-8) ^ (1 / 3)", "Invalid procedure call or argument"},
        {"r = sh.nope", "Object doesn't support this property or method: 'sh.nope'"},
        {"r = sh", "Object doesn't support this property or method: 'sh'"},
        {"r = q.x", "Object required: 'q'"},
        {"pi.x = 1", "Object required: 'pi'"},
    };
    for (const auto& c : cases) {
        // Known values go in before each bad line, so that an assignment made in spite of the
        // error would show.
        ASSERT_EQ(run("r = 7 : sh.ierr = 1"), "");
        EXPECT_EQ(run(c.line), c.description) << c.line;
        EXPECT_EQ(engine.valueOf("r"), 7) << c.line;
        EXPECT_EQ(sh.ierr, 1) << c.line;
        // Rows such as q(1) = 2 must not bring q into being with a value.
        EXPECT_EQ(engine.valueOf("q"), 0) << c.line;
    }
}

TEST_F(Grammar, StopsAtTheFailingStatementOfALine) {
    // This line compiles, so it fails only while running: a keeps its 1, and c is never reached.
    EXPECT_EQ(run("a = 1 : b = 1 / 0 : c = 3"), "Division by zero");
    EXPECT_EQ(engine.valueOf("a"), 1);
    EXPECT_EQ(engine.valueOf("c"), 0);

    // A line that does not compile runs no statement at all.
    EXPECT_EQ(run("d = 1 : e2 = (2"), "Expected ')'");
    EXPECT_EQ(engine.valueOf("d"), 0);
}

TEST_F(Grammar, RunsWithoutAnErrorHandler) {
    // An engine with no handler set reports failure through the return value alone, and an empty
    // line counts as success.
    ScriptEngine bare;
    EXPECT_FALSE(bare.execute("r = 1 / 0"));
    EXPECT_TRUE(bare.execute(""));
    EXPECT_FALSE(bare.execute("r = Asin(1)")); // no object added: Asin is just an unassigned name
}

TEST_F(Grammar, KeepsTheTimeoutSetting) {
    // The limit the engine holds before the test changes it.
    EXPECT_EQ(engine.timeout(), 10000);
    engine.setTimeout(250);
    EXPECT_EQ(engine.timeout(), 250);
    EXPECT_EQ(run("r = 1"), "");
}

} // namespace
} // namespace quorvel
