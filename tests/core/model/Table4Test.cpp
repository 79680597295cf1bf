#include <gtest/gtest.h>

#include <limits>

#include "model/Table4.h"

namespace quorvel {
namespace {

TEST(Table4, StartsAsASingleZero) {
    Table4 t;
    EXPECT_EQ(t.size(), 1u);
    for (int axis = 0; axis < 4; ++axis) {
        EXPECT_EQ(t.upper(axis), 0);
        EXPECT_EQ(t.extent(axis), 1);
    }
    EXPECT_EQ(t(0, 0, 0, 0), 0.0);
}

TEST(Table4, FirstIndexRunsFastest) {
    Table4 t;
    ASSERT_TRUE(t.recreate(2, 3, 1, 4));
    EXPECT_EQ(t.size(), 3u * 4u * 2u * 5u);
    EXPECT_EQ(t.upper(0), 2);
    EXPECT_EQ(t.upper(3), 4);
    EXPECT_EQ(t.stride(0), 1u);
    EXPECT_EQ(t.stride(1), 3u);
    EXPECT_EQ(t.stride(2), 12u);
    EXPECT_EQ(t.stride(3), 24u);

    // Fill in storage order; each element must land where its four indices say.
    double next = 0;
    for (std::int32_t i3 = 0; i3 <= 4; ++i3)
        for (std::int32_t i2 = 0; i2 <= 1; ++i2)
            for (std::int32_t i1 = 0; i1 <= 3; ++i1)
                for (std::int32_t i0 = 0; i0 <= 2; ++i0)
                    t(i0, i1, i2, i3) = next++;
    for (std::size_t n = 0; n < t.size(); ++n)
        EXPECT_EQ(t.data()[n], static_cast<double>(n));
    EXPECT_EQ(t.at({2, 3, 1, 4}), static_cast<double>(t.size() - 1));
    EXPECT_EQ(t.index(1, 1, 1, 1), 1u + 3u + 12u + 24u);
}

TEST(Table4, RecreateLeavesEveryElementZero) {
    Table4 t;
    ASSERT_TRUE(t.recreate(3, 3, 0, 0));
    for (std::size_t n = 0; n < t.size(); ++n)
        t.data()[n] = 1.5;
    ASSERT_TRUE(t.recreate(3, 3, 0, 0));
    for (std::size_t n = 0; n < t.size(); ++n)
        EXPECT_EQ(t.data()[n], 0.0) << n;
    ASSERT_TRUE(t.recreate(1, 0, 0, 2));
    EXPECT_EQ(t.size(), 6u);
    for (std::size_t n = 0; n < t.size(); ++n)
        EXPECT_EQ(t.data()[n], 0.0) << n;
}

TEST(Table4, RefusedShapesLeaveTheTableAsItWas) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const std::array<std::int32_t, 4> refused[] = {
        {-1, 0, 0, 0},
        {0, 0, 0, -5},
        {big, big, big, big},
        {big, big, 0, 0}, // fits a size_t but exceeds what a vector can hold
    };
    Table4 t;
    ASSERT_TRUE(t.recreate(1, 2, 0, 0));
    t(1, 2, 0, 0) = 3.25;
    const Table4 before = t;
    for (const auto& u : refused) {
        EXPECT_FALSE(t.recreate(u[0], u[1], u[2], u[3])) << u[0] << ',' << u[1] << ',' << u[2] << ',' << u[3];
        EXPECT_TRUE(t == before);
    }
}

TEST(Table4, ElementCountIsZeroForNegativeOrOverflowingBounds) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(Table4::elementCount(0, 0, 0, 0), 1u);
    EXPECT_EQ(Table4::elementCount(1, 2, 3, 4), 120u);
    EXPECT_EQ(Table4::elementCount(big, 0, 0, 0), 2147483648u);
    EXPECT_EQ(Table4::elementCount(-1, 2, 3, 4), 0u);
    EXPECT_EQ(Table4::elementCount(big, big, big, big), 0u);
}

// Tables of a few megabytes and more are stored apart from the small ones; a table moving between
// the two sizes, copied or swapped keeps what a table must, and its storage goes back the way it
// came (the sanitizer build reports any mismatch).
TEST(Table4, LargeTablesKeepTheirValuesAcrossReshapesAndCopies) {
    Table4 t;
    ASSERT_TRUE(t.recreateUnfilled(999, 999, 0, 0)); // 8 MB
    for (std::size_t n = 0; n < t.size(); ++n)
        t.data()[n] = static_cast<double>(n) * 0.5;
    Table4 copy = t;
    EXPECT_TRUE(copy == t);
    EXPECT_EQ(copy(999, 999, 0, 0), 999999 * 0.5);

    ASSERT_TRUE(t.recreate(2, 2, 0, 0));
    EXPECT_EQ(t.size(), 9u);
    ASSERT_TRUE(t.recreate(1023, 1023, 0, 0));
    for (std::size_t n = 0; n < t.size(); n += 4099)
        EXPECT_EQ(t.data()[n], 0.0) << n;

    Table4 small;
    ASSERT_TRUE(small.recreate(3, 0, 0, 0));
    small(3, 0, 0, 0) = 7;
    std::swap(small, copy);
    EXPECT_EQ(small.size(), 1000000u);
    EXPECT_EQ(small(10, 0, 0, 0), 5.0);
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy(3, 0, 0, 0), 7.0);
}

// An index outside the table is a caller's fault that a debug build stops at.
TEST(Table4DeathTest, IndexingOutsideTheTableStopsADebugBuild) {
    Table4 t;
    ASSERT_TRUE(t.recreate(2, 1, 0, 0));
    EXPECT_DEBUG_DEATH((void)t.index(3, 0, 0, 0), "outside the table");
    EXPECT_DEBUG_DEATH((void)t.index(0, 0, 0, -1), "outside the table");
}

} // namespace
} // namespace quorvel
