/*
 * Checks how giving, adding, deleting and committing values changes a Session, whose Points, value
 * lists, ValuesGiven flags and function table must stay in step. The fixture sets up a 4 by 3
 * problem and a separate directory, which addValues uses for its scratch file. Tests compare the
 * session with a copy or with numberedValue, and look into the directory to see that no file is
 * left behind. Values must be given before a test can rely on their list, because the fixture
 * starts with equally spaced ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "entry/ValuesEditing.h"
#include "model/Limits.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

double numberedValue(std::int32_t i0, std::int32_t i1) {
    // The results are distinct on this small grid, never 0, and short in decimal: (3,2) gives
    // 33.25. They therefore survive addValues, which passes the table through text of fifteen
    // digits, and can be compared exactly.
    return 10.25 * i0 + i1 + 0.5;
}

// Variables x with four values (a, b, c, d) and y with three, function values that tell their
// indices apart, and a start directory of the test's own.
class ValuesEditing : public ::testing::Test {
  protected:
    void SetUp() override {
        s.startUp();
        s.LastVar = 1;
        s.VarName = {"x", "y"};
        // Points holds the last index of each variable, so 3 and 2 mean four and three values.
        s.Points = {3, 2, 0, 0};
        s.LowerLimit = {-5, 0, 0, 0};
        s.Step = {10.0 / 3, 0.5, 0, 0};
        EXPECT_TRUE(s.FunVal.recreate(3, 2, 0, 0));
        for (std::int32_t i0 = 0; i0 <= 3; ++i0)
            for (std::int32_t i1 = 0; i1 <= 2; ++i1)
                s.FunVal(i0, i1, 0, 0) = numberedValue(i0, i1);
        // The test's name is part of the path, so different tests do not share a directory.
        // Whatever an interrupted run left there is removed before use.
        dir =
            fs::temp_directory_path() /
            ("quorvel-entry-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void giveABCD() {
        // The four values match Points[0] = 3; the list and the count have to agree.
        s.X0 = {1.5, 2.5, 3.5, 4.5};
        s.ValuesGiven[0] = true;
    }
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    }
    // Every function value within the given extents is the numbered one, and 0 beyond them.
    void expectKept(std::int32_t keep0, std::int32_t keep1) const {
        for (std::int32_t i0 = 0; i0 <= s.FunVal.upper(0); ++i0)
            for (std::int32_t i1 = 0; i1 <= s.FunVal.upper(1); ++i1)
                EXPECT_EQ(s.FunVal(i0, i1, 0, 0), i0 <= keep0 && i1 <= keep1 ? numberedValue(i0, i1) : 0.0)
                    << i0 << "," << i1;
    }

    Session s;
    fs::path dir;
};

TEST_F(ValuesEditing, GivingValuesMakesTheSpacedValuesTypedOnce) {
    s.Points[0] = 2;
    s.Step[0] = 5;
    GiveOutcome first = giveValues(s, 0);
    EXPECT_TRUE(first.status);
    EXPECT_TRUE(first.becameGiven);
    EXPECT_TRUE(s.ValuesGiven[0]);
    EXPECT_EQ(s.X0, (std::vector<double>{-5, 0, 5}));
    // A value changed by hand shows whether the second call rebuilds the list from limit and step,
    // which would turn 42 back into 0.
    s.X0[1] = 42;
    GiveOutcome again = giveValues(s, 0);
    EXPECT_FALSE(again.becameGiven);
    EXPECT_EQ(s.X0, (std::vector<double>{-5, 42, 5}));
    EXPECT_FALSE(giveValues(s, 2).status); // not a variable in use
}

TEST_F(ValuesEditing, AnswersThatAddNothingChangeNothing) {
    giveABCD();
    const Session before = s;
    // A negative count of any size is the count 0.
    for (const char* answer : {"abc", "0", "", "-3", "0.4", "-1E20", "-1e400"}) {
        SCOPED_TRACE(answer);
        // Starting from 7 shows that the 0 below was really written and not just left over.
        s.AddCount[0] = 7;
        AddOutcome out = addValues(s, 0, answer, dir.string());
        EXPECT_EQ(out.kind, AddOutcome::Kind::Nothing);
        EXPECT_EQ(out.message, "");
        EXPECT_EQ(s.AddCount[0], 0);
        EXPECT_EQ(s.FunVal, before.FunVal);
        EXPECT_EQ(s.Points, before.Points);
        EXPECT_EQ(s.X0, before.X0);
    }
    EXPECT_TRUE(filesInDir().empty());
}

TEST_F(ValuesEditing, AddKeepsEveryFunctionValueAtItsIndices) {
    s.Points[0] = 2; // x with three equally spaced values -5, 0, 5
    s.Step[0] = 5;
    // The table is made anew at 3 by 3 so that its extents match the reduced Points[0].
    EXPECT_TRUE(s.FunVal.recreate(2, 2, 0, 0));
    for (std::int32_t i0 = 0; i0 <= 2; ++i0)
        for (std::int32_t i1 = 0; i1 <= 2; ++i1)
            s.FunVal(i0, i1, 0, 0) = numberedValue(i0, i1);

    AddOutcome out = addValues(s, 0, "2", dir.string());
    ASSERT_EQ(out.kind, AddOutcome::Kind::Added) << out.message;
    EXPECT_TRUE(out.becameGiven);
    EXPECT_EQ(out.count, 5);
    EXPECT_EQ(s.Points[0], 4);
    EXPECT_EQ(s.AddCount[0], 2);
    // The first 0 is the middle of the spaced values -5, 0, 5; the last two are the added ones,
    // which start at 0.
    EXPECT_EQ(s.X0, (std::vector<double>{-5, 0, 5, 0, 0}));
    EXPECT_EQ(s.FunVal.upper(0), 4);
    expectKept(2, 2);

    out = addValues(s, 1, "1.5", dir.string()); // rounds to 2
    ASSERT_EQ(out.kind, AddOutcome::Kind::Added) << out.message;
    EXPECT_EQ(out.count, 5);
    EXPECT_EQ(s.FunVal.upper(1), 4);
    // The second addition widens the other axis. The original 3 by 3 block must still be in place,
    // with zeros in everything added by either call.
    expectKept(2, 2);
    EXPECT_TRUE(filesInDir().empty());
}

TEST_F(ValuesEditing, ValuesComeBackAsTheirFifteenDigitText) {
    // 0.1 + 0.2 is stored as slightly more than 0.3, and fifteen digits drop the difference.
    // Adding values can thus change the last bits of function values already entered, and this
    // test fixes that behavior.
    s.FunVal(1, 1, 0, 0) = 0.1 + 0.2;
    s.FunVal(2, 0, 0, 0) = -1.0 / 3;
    ASSERT_EQ(addValues(s, 1, "1", dir.string()).kind, AddOutcome::Kind::Added);
    EXPECT_EQ(s.FunVal(1, 1, 0, 0), 0.3);
    EXPECT_EQ(s.FunVal(2, 0, 0, 0), -0.333333333333333);
}

TEST_F(ValuesEditing, AUsersFunctionFileIsNeverTouched) {
    const fs::path users = dir / "FUNCTION";
    {
        // Binary mode keeps the line ending as written, so the text can be compared byte for byte
        // on every platform.
        std::ofstream f(users, std::ios::binary);
        f << "the user's own notes\n";
    }
    ASSERT_EQ(addValues(s, 0, "1", dir.string()).kind, AddOutcome::Kind::Added);
    expectKept(3, 2);
    std::ifstream f(users, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), "the user's own notes\n");
    // The listing also shows that the scratch file used another name and is gone.
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"FUNCTION"}));
}

TEST_F(ValuesEditing, RefusalsLeaveTheProblemAsItWas) {
    giveABCD();
    const Session before = s;
    struct Case {
        const char* answer;
        std::string dir;
    } cases[] = {
        {"1", (dir / "missing" / "folder").string()}, // the scratch file cannot be created
        {"1E12", dir.string()},                       // beyond 32 bits
        {"2147483646", dir.string()},
        {"70000000", dir.string()}, // 3 * 7e7 values exceed the grid the program takes on
        {"1E400", dir.string()},
    };
    // The third answer fits in 32 bits by itself, but last index 3 + 2147483646 = 2147483649 does
    // not. The limit must be tested on the sum, not on the answer alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        s.AddCount[0] = 7;
        AddOutcome out = addValues(s, 0, c.answer, c.dir);
        EXPECT_EQ(s.AddCount[0], 7) << "a refused count is not recorded";
        EXPECT_EQ(out.kind, AddOutcome::Kind::Refused);
        EXPECT_FALSE(out.message.empty());
        EXPECT_EQ(s.FunVal, before.FunVal);
        EXPECT_EQ(s.Points, before.Points);
        EXPECT_EQ(s.X0, before.X0);
        EXPECT_EQ(s.ValuesGiven, before.ValuesGiven);
    }
    EXPECT_TRUE(filesInDir().empty());
}

TEST_F(ValuesEditing, DeleteMovesTheLastValueAndSliceIntoTheDeletedPlace) {
    giveABCD();
    // Deleting row 1 from 1.5, 2.5, 3.5, 4.5 moves the last value into the gap, giving 1.5, 4.5,
    // 3.5. The order is not kept.
    DeleteOutcome out = deleteValue(s, 0, 1);
    ASSERT_TRUE(out.deleted);
    EXPECT_FALSE(out.rowWasLast);
    EXPECT_EQ(out.movedText, "4.5");
    EXPECT_EQ(out.count, 3);
    EXPECT_EQ(s.Points[0], 2);
    EXPECT_EQ(s.X0[0], 1.5);
    EXPECT_EQ(s.X0[1], 4.5);
    EXPECT_EQ(s.X0[2], 3.5);
    // The function values must follow their x: slice 1 now holds what slice 3 held, and slices 0
    // and 2 are untouched. Otherwise the moved 4.5 would be paired with the values of 2.5.
    for (std::int32_t i1 = 0; i1 <= 2; ++i1) {
        EXPECT_EQ(s.FunVal(1, i1, 0, 0), numberedValue(3, i1));
        EXPECT_EQ(s.FunVal(0, i1, 0, 0), numberedValue(0, i1));
        EXPECT_EQ(s.FunVal(2, i1, 0, 0), numberedValue(2, i1));
    }

    // Row 2 is the last of the three that remain, so there is nothing to move and only the count
    // drops.
    out = deleteValue(s, 0, 2); // now the last row
    ASSERT_TRUE(out.deleted);
    EXPECT_TRUE(out.rowWasLast);
    EXPECT_EQ(s.Points[0], 1);

    const Session before = s;
    out = deleteValue(s, 0, 0); // two values left: refused
    EXPECT_FALSE(out.deleted);
    EXPECT_FALSE(out.message.empty());
    EXPECT_EQ(s.X0, before.X0);
    EXPECT_EQ(s.FunVal, before.FunVal);
    EXPECT_EQ(s.Points, before.Points);
    EXPECT_FALSE(deleteValue(s, 0, 5).deleted);
}

TEST_F(ValuesEditing, ValuesAddedAfterADeleteStartAtZero) {
    giveABCD();
    // Deleting the last row lowers the count, and the addition then uses index 3 again. Neither
    // the old 4.5 nor its function values may come back there.
    ASSERT_TRUE(deleteValue(s, 0, 3).deleted);
    ASSERT_EQ(addValues(s, 0, "1", dir.string()).kind, AddOutcome::Kind::Added);
    EXPECT_EQ(s.X0, (std::vector<double>{1.5, 2.5, 3.5, 0}));
    for (std::int32_t i1 = 0; i1 <= 2; ++i1)
        EXPECT_EQ(s.FunVal(3, i1, 0, 0), 0.0);
    expectKept(2, 2);
}

TEST_F(ValuesEditing, RowTextsAndCommit) {
    giveABCD();
    EXPECT_EQ(valueRowLabel("x", 3), "x(3)=");
    EXPECT_EQ(valueRowText(s, 0, 0), "1.5");
    // Row 9 lies beyond the list and reads as 0 instead of going out of bounds.
    EXPECT_EQ(valueRowText(s, 0, 9), "0");
    // These are the states a box passes through while a number is typed. The leading part that
    // forms a number counts, so "1E" is 1 and a lone minus sign is 0.
    for (auto [text, want] :
         {std::pair{"1", 1.0}, {"12", 12.0}, {"12.", 12.0}, {"12.5", 12.5}, {"1E", 1.0}, {"-", 0.0}}) {
        commitValue(s, 0, 2, text);
        EXPECT_EQ(s.X0[2], want) << text;
    }
}

} // namespace
} // namespace quorvel
