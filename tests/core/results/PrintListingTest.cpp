/*
 * Compares the printed listing line by line with text built by hand. PrintListing joins the
 * variable blocks, the results if there are any, and the data; VariableBlocks, PrintResults and
 * PrintData give those parts alone, so a test can look at one of them or check how they are
 * joined. The sessions are filled directly and no fit is run.
 */
#include <gtest/gtest.h>

#include "ResultsFixture.h"
#include "results/PrintListing.h"
#include "results/Report.h"

namespace quorvel {
namespace {

using testing::makeSession;

// "   " + name=value, blanks up to column 39, then FUNCTION= and the value from column 40.
std::string pointLine(const std::string& prefix, const std::string& value) {
    std::string line = "   " + prefix;
    // Taken before the padding, so the full length follows the prefix: "   x=-5" has 7 characters
    // and gives a line of 77.
    const std::size_t length = line.size() + 70;
    // Pads a short prefix with blanks but also cuts one that is longer than 39 characters.
    line.resize(39, ' ');
    line += "FUNCTION=" + value;
    line.resize(length, ' ');
    return line;
}

TEST(PrintListing, OneVariableBeforeAnyFit) {
    Session s = makeSession({{"x", 1, 2, -5, 5, 0}});
    s.FunVal(0, 0, 0, 0) = 25;
    s.FunVal(2, 0, 0, 0) = 25;
    const std::vector<std::string> expected = {
        "",
        "           VARIABLE: x",
        "             DEGREE: 1 ",
        "        # OF POINTS: 3 ",
        "           INTERVAL: [-5 , 5 ]",
        "CENTER OF EXPANSION: 0 ",
        "",
        "DATA:",
        "",
        pointLine("x=-5", "25"),
        pointLine("x=0", "0"),
        pointLine("x=5", "25"),
        "",
        "",
        "",
    };
    EXPECT_EQ(PrintListing(s), expected);
}

TEST(PrintListing, ResultsStandBetweenTheBlocksAndTheData) {
    Session s = makeSession({{"x", 1, 2, -5, 5, 0}});
    s.ResultsReady = true;
    const std::vector<std::string> blocks = VariableBlocks(s);
    const std::vector<std::string> report = PrintResults(s);
    const std::vector<std::string> data = PrintData(s);
    std::vector<std::string> expected = blocks;
    expected.insert(expected.end(), report.begin(), report.end());
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(PrintListing(s), expected);
    // The blocks of one variable take six lines, so entry 6 is the first line of the report. No
    // statistics were set, hence the 0.
    EXPECT_EQ(expected[6], "              CORRELATION COEFFICIENT=0");
}

TEST(PrintListing, ThreeVariablesListAsATree) {
    Session s = makeSession({{"u", 1, 2, 0, 2, 0}, {"v", 1, 1, 0, 1, 0}, {"w", 1, 3, 0, 3, 0}});
    for (int i2 = 0; i2 <= 3; ++i2)
        for (int i1 = 0; i1 <= 1; ++i1)
            for (int i0 = 0; i0 <= 2; ++i0)
                s.FunVal(i0, i1, i2, 0) = 100 * i2 + 10 * i1 + i0;

    std::vector<std::string> expected = {"", "DATA:", ""};
    for (int i2 = 0; i2 <= 3; ++i2) {
        expected.push_back(" w=" + std::to_string(i2));
        for (int i1 = 0; i1 <= 1; ++i1) {
            expected.push_back("  v=" + std::to_string(i1));
            for (int i0 = 0; i0 <= 2; ++i0)
                expected.push_back(
                    pointLine("u=" + std::to_string(i0), std::to_string(100 * i2 + 10 * i1 + i0)));
            expected.emplace_back();
        }
        expected.emplace_back();
    }
    // Each v group, each w group and the whole list end with an empty line, so three of them
    // follow the last point.
    expected.emplace_back();
    EXPECT_EQ(PrintData(s), expected);
}

TEST(PrintListing, BlocksUsePrintFormAndALongNameIsOverwrittenAtColumn40) {
    const std::string name(45, 'q');
    Session s = makeSession({{name, 0, 1, -0.25, 1e20, -1.5}});
    s.FunVal(1, 0, 0, 0) = -2;
    const std::vector<std::string> blocks = VariableBlocks(s);
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[2], "             DEGREE: 0 ");
    EXPECT_EQ(blocks[3], "        # OF POINTS: 2 ");
    EXPECT_EQ(blocks[4], "           INTERVAL: [-0.25 , 1E+20 ]");
    // The print form puts a blank where a plus sign would stand, so only a negative number follows
    // the colon directly.
    EXPECT_EQ(blocks[5], "CENTER OF EXPANSION:-1.5 ");

    const std::vector<std::string> data = PrintData(s);
    // Three heading lines and the point at index 0 come first.
    const std::string& line = data[4];
    const std::string prefix = "   " + name + "=1E+20";
    ASSERT_EQ(line.size(), prefix.size() + 70);
    EXPECT_EQ(line.substr(0, 39), prefix.substr(0, 39));
    EXPECT_EQ(line.substr(39, 11), "FUNCTION=-2");
    // The prefix has 3 + 45 + 6 = 54 characters and FUNCTION=-2 covers positions 39 to 49, so its
    // last four, "E+20", remain right behind the value.
    EXPECT_EQ(line.substr(50), prefix.substr(50) + std::string(70, ' '));
}

} // namespace
} // namespace quorvel
