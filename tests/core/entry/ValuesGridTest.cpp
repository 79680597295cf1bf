#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sys/resource.h>

#include "convert/Convert.h"
#include "entry/ValuesEditing.h"
#include "entry/ValuesGrid.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

TEST(ValuesGrid, RowLimitKeepsEveryRowEdgeWithin32Bits) {
    for (int height : {1, 20, 30, 47, 1000}) {
        const std::int64_t limit = valuesGridRowLimit(height);
        EXPECT_LE((limit + 1) * height, std::numeric_limits<std::int32_t>::max()) << height;
        EXPECT_GT((limit + 3) * height, std::numeric_limits<std::int32_t>::max()) << height;
    }
    EXPECT_EQ(valuesGridRowLimit(0), 0);
    EXPECT_EQ(valuesGridRowLimit(-5), 0);
}

TEST(ValuesGrid, ACountBeyondTheLimitIsRefusedNamingTheVariable) {
    EXPECT_TRUE(valuesGridFits("x", 100, 100));
    Status refused = valuesGridFits("x", 101, 100);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.message(),
              "Variable x would have 101 values, but the values editor can show at most 100 "
              "values of a variable. Nothing was changed.");
}

// Under a limit on the address space, as the user's session may run, rows that cannot be had
// are refused instead of ending the program in the middle of drawing the grid.
TEST(ValuesGrid, RowsBeyondTheAddressSpaceAreRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves the address space for itself";
#else
    EXPECT_TRUE(valuesGridMemory("x", 1'000'000));
    rlimit kept{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &kept), 0);
    rlimit tight = kept;
    tight.rlim_cur = rlim_t{1} << 30; // 1 GB, much less than 200,000,000 rows take
    if (kept.rlim_cur != RLIM_INFINITY && kept.rlim_cur < tight.rlim_cur) tight.rlim_cur = kept.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    Status refused = valuesGridMemory("x", 200'000'000);
    Status fine = valuesGridMemory("x", 1'000'000);
    setrlimit(RLIMIT_AS, &kept);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.message(),
              "There is not enough memory for the values editor to show 200000000 values of "
              "variable x. Nothing was changed.");
    EXPECT_TRUE(fine);
#endif
}

// The widest texts are general number texts of 15 significant digits, each as long as any
// text of its form.
TEST(ValuesGrid, WidestValueTextsAreFifteenDigitNumbers) {
    std::size_t longest = 0;
    for (const std::string& text : widestValueTexts()) {
        EXPECT_EQ(generalNumberText(readLeadingNumber(text)), text);
        longest = std::max(longest, text.size());
    }
    for (double v : {-0.000123456789012345, -1.23456789012345e-300, -1.23456789012345e300, -123456789012345.0,
                     -0.169491525423729, -16.6666666666667})
        EXPECT_LE(generalNumberText(v).size(), longest) << generalNumberText(v);
}

TEST(ValuesGrid, AddValuesRefusesACountTheEditorCannotShow) {
    Session s;
    s.startUp();
    s.LastVar = 0;
    s.VarName = {"x"};
    s.Points = {2, 0, 0, 0};
    s.Step = {5, 0, 0, 0};
    s.LowerLimit = {-5, 0, 0, 0};
    EXPECT_TRUE(s.FunVal.recreate(2, 0, 0, 0));
    s.FunVal(1, 0, 0, 0) = 7;
    const Session before = s;
    const std::string dir = std::filesystem::temp_directory_path().string();
    AddOutcome refused = addValues(s, 0, "8", dir, 10);
    EXPECT_EQ(refused.kind, AddOutcome::Kind::Refused);
    EXPECT_THAT(refused.message, HasSubstr("would have 11 values"));
    EXPECT_EQ(s.FunVal, before.FunVal);
    EXPECT_EQ(s.Points, before.Points);
    EXPECT_EQ(s.X0, before.X0);
    EXPECT_EQ(s.ValuesGiven, before.ValuesGiven);

    AddOutcome added = addValues(s, 0, "7", dir, 10);
    EXPECT_EQ(added.kind, AddOutcome::Kind::Added);
    EXPECT_EQ(added.count, 10);
}

} // namespace
} // namespace quorvel
