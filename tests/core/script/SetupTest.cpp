/*
 * Checks an engine and its object after the program's own set-up, and the assignments that hand
 * problem variables to scripts. Most tests start from the fixture, whose run() clears the recorded
 * errors, executes one line and returns its error text. Statements come from assignmentStatement,
 * and results are read back through valueOf or straight from the object's fields. Script names and
 * object members overlap, so an assignment can change what later function calls return.
 */
#include "ScriptFixture.h"

#include "convert/Convert.h"

#include <cmath>

namespace quorvel {
namespace {

class Setup : public ScriptFixture {};

TEST_F(Setup, GivesTheObjectItsConstants) {
    EXPECT_EQ(sh.halfpi, std::atan(1.0) * 2);
    EXPECT_EQ(sh.pi, std::atan(1.0) * 4);
    EXPECT_EQ(sh.e, std::exp(1.0));
    EXPECT_EQ(engine.valueOf("PI"), sh.pi);
    EXPECT_EQ(run("r = Asin(1)"), "");
    // The text keeps fifteen significant digits: 1.5707963267948966 rounds to 1.57079632679490,
    // and the final zero is dropped.
    EXPECT_EQ(generalNumberText(engine.valueOf("r")), "1.5707963267949");
}

// Adds the object without calling setUpScript. Asin(1) takes its result from halfpi, which is
// still 0 here, so the call succeeds with 0 and reports nothing.
TEST(SetupOrder, AsinAtOneIsZeroUntilTheStartUpStatementsRan) {
    ScriptEngine engine;
    Class1 sh;
    engine.addObject("sh", sh, true);
    EXPECT_TRUE(engine.execute("r = Asin(1)"));
    EXPECT_EQ(engine.valueOf("r"), 0);
}

TEST(AssignmentStatement, IsNameEqualsGeneralNumberText) {
    EXPECT_EQ(assignmentStatement("x", 1.5), "x=1.5");
    EXPECT_EQ(assignmentStatement("my var", -0.25), "my var=-0.25");
    EXPECT_EQ(assignmentStatement("T", 1e-5), "T=1E-05");
    // Sixteen digits go in and fifteen come out, so the last ones, 3456, round to 346.
    EXPECT_EQ(assignmentStatement("big", 1234567890123456.0), "big=1.23456789012346E+15");
}

TEST_F(Setup, EvaluationAssignmentsRunOrReportTheEnginesError) {
    struct Case {
        const char* name;
        double value;
        const char* error; // "" when the assignment runs
    };
    // Reserved names match whole and in either case: YEAR is refused, while Times, Dayx and Length
    // only begin like one and run.
    const Case cases[] = {
        {"t", 1.5, ""},
        {"Temp2", -1e-5, ""},
        {"big", 1.23456789012346e200, ""},
        {"my var", 1.5, "Expected '='"},
        {"2x", 1, "Syntax error"},
        {"Asin", 1, "Illegal assignment: 'Asin'"},
        {"Sqr", 1, "Illegal assignment: 'Sqr'"},
        {"a-b", 1, "Expected '='"},
        // The language's own functions and constants, whether or not this engine can call them.
        {"Time", 1, "Illegal assignment: 'Time'"},
        {"Date", 1, "Illegal assignment: 'Date'"},
        {"Day", 1, "Illegal assignment: 'Day'"},
        {"Left", 1, "Illegal assignment: 'Left'"},
        {"Len", 1, "Illegal assignment: 'Len'"},
        {"Now", 1, "Illegal assignment: 'Now'"},
        {"Rnd", 1, "Illegal assignment: 'Rnd'"},
        {"CInt", 1, "Illegal assignment: 'CInt'"},
        {"YEAR", 1, "Illegal assignment: 'YEAR'"},
        {"weekdayname", 1, "Illegal assignment: 'weekdayname'"},
        {"vbCrLf", 1, "Illegal assignment: 'vbCrLf'"},
        {"Times", 1, ""},
        {"Dayx", 1, ""},
        {"Length", 1, ""},
    };
    for (const auto& c : cases) {
        const std::string statement = assignmentStatement(c.name, c.value);
        EXPECT_EQ(run(statement), c.error) << statement;
        if (*c.error == '\0') {
            // The variable holds what the fifteen-digit text reads back as, so the expected value
            // takes the same way through text.
            EXPECT_EQ(engine.valueOf(c.name), readLeadingNumber(generalNumberText(c.value))) << statement;
        }
    }
}

TEST_F(Setup, ProblemVariablesNamedLikeMembersWriteTheObject) {
    EXPECT_EQ(run(assignmentStatement("halfpi", 3)), "");
    EXPECT_EQ(sh.halfpi, 3);
    EXPECT_EQ(run("r = Asin(1) : s = Acos(-1)"), "");
    // With halfpi set to 3, Asin(1) gives 3 and Acos(-1) gives twice that, 6.
    EXPECT_EQ(engine.valueOf("r"), 3);
    EXPECT_EQ(engine.valueOf("s"), 6);

    EXPECT_EQ(run(assignmentStatement("x", 1.5)), "");
    EXPECT_EQ(sh.x, 1.5);
    // Script names ignore case, so X writes the same member as x.
    EXPECT_EQ(run(assignmentStatement("X", 2.5)), "");
    EXPECT_EQ(sh.x, 2.5);
}

TEST_F(Setup, FunctionErrorsReachTheSinkAndStaySilent) {
    std::int32_t windowIerr = 0;
    sh.setErrorSink([&](std::int32_t n) { windowIerr = n; });
    // Asin(2) is outside the domain: it yields 0 and sets ierr to 5, yet the line runs on and r
    // becomes 0 + 1.
    EXPECT_EQ(run("r = Asin(2) + 1"), "");
    EXPECT_EQ(engine.valueOf("r"), 1);
    EXPECT_EQ(sh.ierr, 5);
    EXPECT_EQ(windowIerr, 5);
    EXPECT_EQ(run("r = sh.Tanh(-800)"), "");
    EXPECT_EQ(windowIerr, 6);
    EXPECT_EQ(engine.valueOf("ierr"), 6);
}

} // namespace
} // namespace quorvel
