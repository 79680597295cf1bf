/*
 * Feeds the script engine input that is very deep, very long, random or slow, and checks that it
 * answers with a result or a single error. Nesting, statement length and time each have a limit,
 * and a line stopped by one of them must leave the variables as they were. Most tests go through
 * the fixture's run or the engine; the last calls compileLine directly to count how often it asks
 * about the time.
 */
#include "ScriptFixture.h"

#include "script/Program.h"

#include <random>
#include <string>

namespace quorvel {
namespace {

class Robustness : public ScriptFixture {};

TEST_F(Robustness, AnswersDeepAndLongInputsWithinBoundedDepth) {
    struct Case {
        std::string line;
        const char* error; // "" when it runs
        double r;
    };
    const std::string deepOpen(100000, '(');
    // Brackets 150 deep pass and 100000 do not. Signs are not held to that depth: 10000 minus
    // signs cancel out to 1, while 10001 leave -1, and as an exponent that makes 2^-1 = 0.5.
    const Case cases[] = {
        {"r = " + deepOpen, "Out of stack space", 0},
        {"r = " + deepOpen + "1" + std::string(100000, ')'), "Out of stack space", 0},
        {"r = " + std::string(150, '(') + "1" + std::string(150, ')'), "", 1},
        {"r = " +
             [] {
                 std::string s;
                 for (int i = 0; i < 100000; ++i)
                     s += "Sqr(";
                 return s;
             }(),
         "Out of stack space", 0},
        {"r = " + std::string(10000, '-') + "1", "", 1},
        {"r = " + std::string(10001, '-') + "1", "", -1},
        {"r = 2 ^" + std::string(10001, '-') + "1", "", 0.5},
        {"r = " + std::string(100000, '9'), "Overflow", 0},
        {"r = 1" + std::string(300, '0'), "", 1e300},
        {"r = 0." + std::string(100000, '0') + "1", "", 0},
        {"r = 1" +
             [] {
                 std::string s;
                 for (int i = 0; i < 100000; ++i)
                     s += "+1";
                 return s;
             }(),
         "", 100001},
        {"r = 1" + std::string(100000, ' ') + "+ 1", "", 2},
        {std::string(100000, ':') + "r = 5", "", 5},
        {"r = " + std::string(100000, 'a'), "", 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run("r = 7"), "");
        EXPECT_EQ(run(c.line), c.error) << c.line.substr(0, 40);
        // A row with an error expects the 7 set just before; its own r is not looked at.
        EXPECT_EQ(engine.valueOf("r"), *c.error ? 7 : c.r) << c.line.substr(0, 40);
    }
}

// Random lines, some from the language's own alphabet and some of any bytes: each must end
// with a result or one error, and a failed line must leave the constants alone.
TEST_F(Robustness, AnswersRandomLinesWithAResultOrOneError) {
    static const char* const pieces[] = {
        "r",   "x",     "pi",  "sh",   ".",     "=", "(",  ")",    ",",    ":",     "+",    "-",
        "*",   "/",     "\\",  "^",    " Mod ", "1", "0",  ".5",   "2E-3", "1E308", "Asin", "Sqr",
        "Log", "Round", "Exp", "Tanh", " ",     "'", "\n", "Rem ", "$",    "\"",
    };
    // A fixed seed gives the same lines on every run with the same standard library, so a failing
    // line can be reproduced.
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 60);
    // The pieces can spell an assignment to pi but not to halfpi, so halfpi is the one that can be
    // compared at the end.
    const double halfpi = sh.halfpi;
    for (int n = 0; n < 20000; ++n) {
        // Half of the lines start as an assignment, so more of them get as far as an expression.
        std::string line = n % 2 ? "r=" : "";
        const int count = length(rng);
        for (int i = 0; i < count; ++i) {
            if (n % 3 == 0)
                line += static_cast<char>(byte(rng));
            else
                line += pieces[pick(rng)];
        }
        errors.clear();
        const bool ok = engine.execute(line);
        ASSERT_EQ(ok, errors.empty()) << line;
        ASSERT_LE(errors.size(), 1u) << line;
        if (!ok) {
            ASSERT_FALSE(errors.front().empty()) << line;
        }
    }
    EXPECT_EQ(sh.halfpi, halfpi);
}

TEST_F(Robustness, ALineThatOutlivesTheTimeoutStopsWithoutAssigning) {
    std::string line = "a = 1 : r = 0";
    for (int i = 0; i < 300000; ++i)
        line += "+1";
    engine.setTimeout(1);
    EXPECT_EQ(run(line), "Script timed out");
    EXPECT_EQ(engine.valueOf("r"), 0);
    // Even the first statement has not run: the time was up before the line began to execute.
    EXPECT_EQ(engine.valueOf("a"), 0);

    // Zero switches the limit off. The same line then finishes, which shows that time alone
    // stopped it and not its length.
    engine.setTimeout(0);
    EXPECT_EQ(run(line), "");
    EXPECT_EQ(engine.valueOf("r"), 300000);
}

// A name taken from a file may make a statement of any length: past 1 MB it is refused unread.
TEST_F(Robustness, ALineLongerThanAMegabyteIsRefusedUncompiled) {
    ASSERT_EQ(run("r = 7"), "");
    const std::string head = "r = 1";
    // One character past the limit. The later run with one blank fewer is exactly at the limit and
    // must still work.
    EXPECT_EQ(run(head + std::string(script::MaxLineLength - head.size() + 1, ' ')), "Statement too long");
    EXPECT_EQ(run(std::string(100000000, 'v') + "=1"), "Statement too long");
    EXPECT_EQ(engine.valueOf("r"), 7);
    EXPECT_EQ(run(head + std::string(script::MaxLineLength - head.size(), ' ')), "");
    EXPECT_EQ(engine.valueOf("r"), 1);
}

TEST_F(Robustness, CompilingStopsOnceTheTimeIsUp) {
    std::string line = "r = 0";
    for (int i = 0; i < 5000; ++i)
        line += "+1";
    int asked = 0;
    // The callback answers false twice and true the third time. A count of exactly 3 shows that
    // compiling stops at the first true and does not ask again.
    const auto late = script::compileLine(line, {}, [&] { return ++asked > 2; });
    ASSERT_TRUE(late.error.has_value());
    EXPECT_EQ(late.error->description(), "Script timed out");
    EXPECT_EQ(asked, 3);
    // Statements compiled before the stop are not handed out, so half a line cannot be run.
    EXPECT_TRUE(late.program.statements.empty());
    EXPECT_FALSE(script::compileLine(line, {}, [] { return false; }).error.has_value());
}

} // namespace
} // namespace quorvel
