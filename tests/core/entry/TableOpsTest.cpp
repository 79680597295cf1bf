/*
 * Checks the two operations that reshape a table of function values: growAxis, which returns a
 * larger copy, and moveSlice, which overwrites one slice in place. Tables come from numbered, so a
 * misplaced element shows up as a wrong value. Both operations are tried on all four axes, and
 * then with arguments they must refuse.
 */
#include <gtest/gtest.h>

#include "entry/TableOps.h"

namespace quorvel {
namespace {

// A table whose every element tells its own indices apart.
Table4 numbered(std::int32_t u0, std::int32_t u1, std::int32_t u2, std::int32_t u3) {
    Table4 t;
    EXPECT_TRUE(t.recreate(u0, u1, u2, u3));
    // Each index gets its own decimal digit, so (2,1,3,1) holds 2131.5. The added 0.5 keeps
    // element (0,0,0,0) from being 0, which would look like a newly added one.
    for (std::int32_t i0 = 0; i0 <= u0; ++i0)
        for (std::int32_t i1 = 0; i1 <= u1; ++i1)
            for (std::int32_t i2 = 0; i2 <= u2; ++i2)
                for (std::int32_t i3 = 0; i3 <= u3; ++i3)
                    t(i0, i1, i2, i3) = 1000 * i0 + 100 * i1 + 10 * i2 + i3 + 0.5;
    return t;
}

TEST(GrowAxis, KeepsEveryValueAtItsIndicesAndZeroesTheNewPlanes) {
    const Table4 old = numbered(2, 1, 3, 1);
    for (int axis = 0; axis < 4; ++axis) {
        SCOPED_TRACE(axis);
        Upper4 used{2, 1, 3, 1};
        auto grown = growAxis(old, used, axis, 2);
        ASSERT_TRUE(grown);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(grown->upper(j), used[static_cast<std::size_t>(j)] + (j == axis ? 2 : 0));
        for (std::int32_t i0 = 0; i0 <= grown->upper(0); ++i0)
            for (std::int32_t i1 = 0; i1 <= grown->upper(1); ++i1)
                for (std::int32_t i2 = 0; i2 <= grown->upper(2); ++i2)
                    for (std::int32_t i3 = 0; i3 <= grown->upper(3); ++i3) {
                        // These bounds are the old extents. Whatever lies outside them belongs to
                        // the added planes and must be 0.
                        bool kept = i0 <= 2 && i1 <= 1 && i2 <= 3 && i3 <= 1;
                        EXPECT_EQ((*grown)(i0, i1, i2, i3), kept ? old(i0, i1, i2, i3) : 0.0);
                    }
    }
}

TEST(GrowAxis, DropsWhatLiesBeyondTheUsedExtents) {
    // After a Delete the table is larger than its counts: the stale slice must not reappear.
    const Table4 old = numbered(3, 2, 0, 0);
    // Growing a used extent of 2 by 1 gives 3 again, the size the old table already had. Copying
    // by table size would bring back 3000.5 at (3,0,0,0), where 0 is expected.
    auto grown = growAxis(old, {2, 1, 0, 0}, 0, 1);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->upper(0), 3);
    EXPECT_EQ(grown->upper(1), 1);
    EXPECT_EQ((*grown)(2, 1, 0, 0), old(2, 1, 0, 0));
    EXPECT_EQ((*grown)(3, 0, 0, 0), 0.0);
    EXPECT_EQ((*grown)(3, 1, 0, 0), 0.0);
}

TEST(GrowAxis, UsedBeyondTheOldTableReadsAsZero) {
    const Table4 old = numbered(1, 0, 0, 0);
    // The used extent claims three values on axis 1 where the table holds one. The two missing
    // ones must read as 0, without reading outside the old table.
    auto grown = growAxis(old, {1, 2, 0, 0}, 1, 1);
    ASSERT_TRUE(grown);
    EXPECT_EQ((*grown)(1, 0, 0, 0), old(1, 0, 0, 0));
    EXPECT_EQ((*grown)(1, 2, 0, 0), 0.0);
}

TEST(GrowAxis, RefusesBadArguments) {
    const Table4 old = numbered(1, 1, 0, 0);
    EXPECT_FALSE(growAxis(old, {1, 1, 0, 0}, 4, 1));
    EXPECT_FALSE(growAxis(old, {1, 1, 0, 0}, 0, -1));
    EXPECT_FALSE(growAxis(old, {-1, 1, 0, 0}, 0, 1));
    // The largest 32-bit extent plus 1 would overflow, so the sum has to be checked before it is
    // used as a size.
    EXPECT_FALSE(growAxis(old, {2147483647, 0, 0, 0}, 0, 1));
}

TEST(MoveSlice, SliceRTakesSliceMForEveryOtherIndex) {
    const Table4 old = numbered(3, 2, 1, 1);
    for (int axis = 0; axis < 4; ++axis) {
        SCOPED_TRACE(axis);
        Table4 t = old;
        const std::int32_t m = old.upper(axis), r = 0;
        ASSERT_TRUE(moveSlice(t, axis, r, m));
        for (std::int32_t i0 = 0; i0 <= 3; ++i0)
            for (std::int32_t i1 = 0; i1 <= 2; ++i1)
                for (std::int32_t i2 = 0; i2 <= 1; ++i2)
                    for (std::int32_t i3 = 0; i3 <= 1; ++i3) {
                        std::array<std::int32_t, 4> p{i0, i1, i2, i3};
                        std::array<std::int32_t, 4> from = p;
                        // Only slice r changes, and it reads from slice m at the same other
                        // indices. Slice m itself must stay as it was.
                        if (p[static_cast<std::size_t>(axis)] == r) from[static_cast<std::size_t>(axis)] = m;
                        EXPECT_EQ(t(i0, i1, i2, i3), old(from[0], from[1], from[2], from[3]));
                    }
    }
}

TEST(MoveSlice, RefusesRowsOutsideTheAxis) {
    Table4 t = numbered(2, 1, 0, 0);
    const Table4 before = t;
    // In turn: target 3 beyond last index 2, source 2 beyond last index 1, and a negative target.
    EXPECT_FALSE(moveSlice(t, 0, 3, 1));
    EXPECT_FALSE(moveSlice(t, 1, 0, 2));
    EXPECT_FALSE(moveSlice(t, 0, -1, 2));
    EXPECT_EQ(t, before);
}

} // namespace
} // namespace quorvel
