#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "convert/Convert.h"
#include "entry/ScratchFile.h"
#include "support/TempFolder.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ScratchFile : public ::testing::Test {
  protected:
    bool dirEmpty() const { return fs::is_empty(dir); }
    // A folder of the test's own, so that runs side by side never share one.
    testing::TempFolder folder{"quorvel-scratch-"};
    fs::path dir = folder.dir();
};

TEST_F(ScratchFile, ALargeTableComesBackAtItsIndicesAsItsTexts) {
    // Large enough to be written and read in several blocks, on all four axes.
    Table4 t;
    ASSERT_TRUE(t.recreate(30, 30, 17, 16));
    for (std::size_t i = 0; i < t.size(); ++i)
        t.data()[i] = std::sin(static_cast<double>(i)) * 1e3 + 1.0 / static_cast<double>(i + 7);
    const Table4 original = t;
    ASSERT_TRUE(roundTripThroughScratch(dir.string(), t, {30, 30, 17, 16}));
    for (std::size_t i = 0; i < t.size(); ++i)
        ASSERT_EQ(t.data()[i], readLeadingNumber(generalNumberText(original.data()[i]))) << i;
    EXPECT_TRUE(dirEmpty());
}

TEST_F(ScratchFile, OnlyTheUsedPartIsPassedAndNonFiniteValuesSurvive) {
    Table4 t;
    ASSERT_TRUE(t.recreate(2, 1, 0, 0));
    t(0, 0, 0, 0) = std::numeric_limits<double>::infinity();
    t(1, 0, 0, 0) = -std::numeric_limits<double>::infinity();
    t(0, 1, 0, 0) = std::nan("");
    t(1, 1, 0, 0) = 1E-300;
    t(2, 1, 0, 0) = 99; // outside the used part: left as it is
    ASSERT_TRUE(roundTripThroughScratch(dir.string(), t, {1, 1, 0, 0}));
    EXPECT_EQ(t(0, 0, 0, 0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(t(1, 0, 0, 0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(t(0, 1, 0, 0)));
    EXPECT_EQ(t(1, 1, 0, 0), 1E-300);
    EXPECT_EQ(t(2, 1, 0, 0), 99);
    EXPECT_TRUE(dirEmpty());
}

TEST_F(ScratchFile, RefusesAUsedPartBeyondTheTable) {
    Table4 t;
    ASSERT_TRUE(t.recreate(1, 1, 0, 0));
    EXPECT_FALSE(roundTripThroughScratch(dir.string(), t, {2, 1, 0, 0}));
    EXPECT_TRUE(dirEmpty());
}

} // namespace
} // namespace quorvel
