/*
 * Holds ReadProblemFiles to its bounds: what kind of file it reads, how long a field may be, how
 * much memory a huge file may cost and where a data file may end. Problem and Data form a valid
 * pair, and the tests replace or damage one of them, so a refusal can be tied to a known file. The
 * read helper starts every call from a session fresh out of startUp, and expectRefusal checks how
 * the message begins and a phrase within it. The memory test relies on Linux's /proc and skips
 * itself where that cannot be used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "results/ProblemFile.h"
#include "support/TempFolder.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The results flag is #FALSE#, so no coefficients follow and Data needs no statistics line.
const char* const Problem = " 0 \r\n\"x\",-5,5,0,#TRUE#,0,1\r\n#FALSE#\r\n";
const char* const Data = " 0 \r\n 2 \r\n#TRUE#\r\n-5 \r\n 0 \r\n 5 \r\n 25 \r\n 0 \r\n 25 \r\n";

class ProblemReaderBoundsTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return folder_.path(name); }
    static void put(const std::string& p, const std::string& text) { testing::TempFolder::put(p, text); }

    static Status read(const std::string& p, LoadedTexts* texts = nullptr) {
        Session s;
        s.startUp();
        LoadedTexts own;
        return ReadProblemFiles(p, s, texts ? *texts : own);
    }

    // The message must name the file, and the line where one is given.
    static void expectRefusal(const Status& st, const std::string& file, int line, const std::string& words) {
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.message().rfind(file + (line ? ", line " + std::to_string(line) + ":" : ":"), 0), 0u)
            << st.message();
        EXPECT_NE(st.message().find(words), std::string::npos) << st.message();
    }

    testing::TempFolder folder_{"quorvel-bounds-"};
};

TEST_F(ProblemReaderBoundsTest, AnythingButARegularFileIsRefusedBeforeItIsRead) {
    const std::string fifo = path("pipe"), dir = path("folder"), device = path("zero");
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here,
    // so a reader that did not check the kind of file first would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir);
    // The link leads to a device that never runs out of zero bytes. The reader has to judge what
    // the link points to, not the link itself.
    fs::create_symlink("/dev/zero", device);
    for (const std::string& p : {fifo, dir, device}) {
        SCOPED_TRACE(p);
        expectRefusal(read(p), p, 0, "not a regular file");

        // The same as a data file, behind a problem file that reads well.
        const std::string problem = path("problem");
        put(problem, Problem);
        // Creating a link fails if the name is taken, so the one from the previous pass goes
        // first. In the first pass there is nothing to remove, which is no error.
        fs::remove(problem + ".dat");
        fs::create_symlink(p, problem + ".dat");
        expectRefusal(read(problem), problem + ".dat", 0, "not a regular file");
    }
    EXPECT_NE(read(fifo).message().find("named pipe"), std::string::npos);
    EXPECT_NE(read(dir).message().find("folder"), std::string::npos);
}

TEST_F(ProblemReaderBoundsTest, FieldsLongerThanTheFormatNeedsAreRefusedQuotingTheirStart) {
    // The name is one character over the longest that reads, 65536. The number, a 1 with 1100
    // zeros, is also beyond the range of a double, so the phrase "characters)" expected below
    // shows that its length is what gets refused.
    const std::string longName(65537, 'n'), longNumber = "1" + std::string(1100, '0');
    struct Case {
        const char* what;
        std::string problem, data;
        bool inData;
        int line;
    } cases[] = {
        {"name", " 0 \r\n\"" + longName + "\",-5,5,0,#TRUE#,0,1\r\n#FALSE#\r\n", Data, false, 2},
        {"unquoted name", " 0 \r\n" + longName + ",-5,5,0,#TRUE#,0,1\r\n#FALSE#\r\n", Data, false, 2},
        {"limit", " 0 \r\n\"x\"," + longNumber + ",5,0,#TRUE#,0,1\r\n#FALSE#\r\n", Data, false, 2},
        {"function value", Problem,
         " 0 \r\n 2 \r\n#TRUE#\r\n-5 \r\n 0 \r\n 5 \r\n 25 \r\n 0 \r\n" + longNumber + "\r\n", true, 9},
    };
    // The first letter of the description selects the quoted text to expect: n and u mark the two
    // name cases, and the others expect digits. A new or renamed case has to respect that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("long");
        put(p, c.problem);
        put(p + ".dat", c.data);
        const Status st = read(p);
        expectRefusal(st, c.inData ? p + ".dat" : p, c.line, "characters)");
        // Forty characters of the field and no more.
        EXPECT_NE(st.message().find("\"" +
                                    (c.what[0] == 'n' || c.what[0] == 'u' ? std::string(40, 'n')
                                                                          : "1" + std::string(39, '0')) +
                                    "...\""),
                  std::string::npos)
            << st.message();
        EXPECT_LT(st.message().size(), 300u);
    }

    // Messages about a variable quote no more of its name.
    const std::string named = path("named");
    // A name of 60000 characters is within the limit, so the reader goes on to the word "five" and
    // that is what it must complain about.
    put(named, " 0 \r\n\"" + std::string(60000, 'n') + "\",-5,five,0,#TRUE#,0,1\r\n#FALSE#\r\n");
    put(named + ".dat", Data);
    const Status st = read(named);
    expectRefusal(st, named, 2, "the upper limit of " + std::string(40, 'n') + "... is not a number");
    EXPECT_LT(st.message().size(), 300u);

    // A name just as long as the limit still reads.
    const std::string p = path("longest");
    put(p, " 0 \r\n\"" + std::string(65536, 'n') + "\",-5,5,0,#TRUE#,0,1\r\n#FALSE#\r\n");
    put(p + ".dat", Data);
    EXPECT_TRUE(read(p).ok());
}

// The peak of the resident memory since the last reset, in bytes.
long peakSinceReset() {
    std::ifstream status("/proc/self/status");
    // The kernel gives this figure in kB, hence the factor 1024. The text after the six characters
    // "VmHWM:" starts with blanks, which stol skips, and it stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return -1;
}

bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 to this file resets the peak to the present resident size. The flush makes the
    // write happen now, so that a refusal by the kernel shows in the result.
    clear << "5";
    return static_cast<bool>(clear.flush());
}

TEST_F(ProblemReaderBoundsTest, AHostileFileOfTwoGigabytesCostsLittleMemory) {
    if (!resetPeak() || peakSinceReset() < 0)
        GTEST_SKIP() << "the peak of the resident memory cannot be measured";
    // The shift is done in off_t because 2 << 30 is 2^31, one more than a 32-bit int can hold.
    constexpr off_t TwoGigabytes = off_t{2} << 30;
    // Files that are mostly holes: one field of zero bytes, a quoted name that never closes, and
    // a data file behind a good problem file.
    struct Case {
        const char* what;
        std::string start;
        bool asData;
    } cases[] = {
        {"one field", "", false}, {"open quote", " 0 \r\n\"", false}, {"data file", " 0 \r\n 2 \r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("hostile");
        put(p, c.asData ? Problem : c.start);
        if (c.asData) put(p + ".dat", c.start);
        const std::string big = c.asData ? p + ".dat" : p;
        // Extending a file this way adds zero bytes without writing them, so the 2 GB take hardly
        // any disk space.
        ASSERT_EQ(::truncate(big.c_str(), TwoGigabytes), 0);
        if (!c.asData) put(p + ".dat", Data);

        // The reset comes right before the baseline, so that the growth measured belongs to this
        // read and not to an earlier case.
        ASSERT_TRUE(resetPeak());
        const long before = peakSinceReset();
        const Status st = read(p);
        const long grown = peakSinceReset() - before;
        EXPECT_FALSE(st.ok());
        EXPECT_LT(st.message().size(), 300u);
        // 100 MiB is about a twentieth of the file, so a reader that loaded it whole, or kept the
        // endless field, would fail.
        EXPECT_LT(grown, 100L << 20) << st.message();
        fs::remove(big);
    }
}

TEST_F(ProblemReaderBoundsTest, ADataFileCutInsideItsLastNumberIsRefused) {
    const std::string p = path("cut");
    // What is left of the last number is still a number, 2 instead of 25 and 16 instead of 16.7,
    // so the missing line end is the only sign of the cut.
    struct Case {
        const char* what;
        std::string problem, data;
        int line;
    } cases[] = {
        {"last function value", Problem, " 0 \r\n 2 \r\n#TRUE#\r\n-5 \r\n 0 \r\n 5 \r\n 25 \r\n 0 \r\n 2", 9},
        {"last statistic", " 0 \r\n\"x\",-5,5,0,#TRUE#,0,1\r\n#TRUE#\r\n 1 \r\n 0 \r\n",
         " 0 \r\n 2 \r\n#TRUE#\r\n-5 \r\n 0 \r\n 5 \r\n 25 \r\n 0 \r\n 25 \r\n3,0,8.2,66.7,16.7,16", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(p, c.problem);
        put(p + ".dat", c.data);
        expectRefusal(read(p), p + ".dat", c.line, "cut short");
        // With its line end the same file reads.
        put(p + ".dat", c.data + "\r\n");
        EXPECT_TRUE(read(p).ok()) << read(p).message();
    }
    // A problem file written by hand may lack its last line end.
    put(p, " 0 \r\n\"x\",-5,5,0,#TRUE#,0,1\r\n#FALSE#");
    // The data file is the one the last case left behind. Its statistics line is not asked for by
    // a problem with #FALSE#, and the pair still reads.
    EXPECT_TRUE(read(p).ok()) << read(p).message();
}

TEST_F(ProblemReaderBoundsTest, AQuotedStarStandsForTheMidpointAndTwoPi) {
    const std::string p = path("star");
    put(p, " 0 \r\n\"x\",-5,7,\"*\",#TRUE#,\"*\",1\r\n#FALSE#\r\n");
    put(p + ".dat", Data);
    Session s;
    s.startUp();
    LoadedTexts texts;
    const Status st = ReadProblemFiles(p, s, texts);
    ASSERT_TRUE(st.ok()) << st.message();
    // The midpoint comes from the limits, (-5 + 7) / 2 = 1, and not from the stored values -5, 0,
    // 5, whose middle is 0.
    EXPECT_EQ(s.Center[0], 1);
    EXPECT_EQ(texts.centerText[0], "*");
    EXPECT_EQ(s.Period[0], 2 * s.pi);
}

} // namespace
} // namespace quorvel
