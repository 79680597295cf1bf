#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "convert/Convert.h"

namespace quorvel {
namespace {

struct RoundCase {
    double value;
    std::optional<std::int32_t> rounded;
};

TEST(IntegerRounding, RoundsHalvesToTheEvenNeighbour) {
    const double inf = std::numeric_limits<double>::infinity();
    const RoundCase cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.4, 0},
        {0.5, 0},
        {0.6, 1},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {-2.6, -3},
        {2147483647.4, 2147483647},
        {2147483647.5, std::nullopt},
        {2147483647.6, std::nullopt},
        {-2147483648.5, -2147483648},
        {-2147483648.6, std::nullopt},
        {1e20, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundToInt32(c.value), c.rounded) << c.value;
}

TEST(IntegerRounding, SaturatedRoundingStopsAtTheNearerEnd) {
    EXPECT_EQ(roundToInt32Saturated(2.5), 2);
    EXPECT_EQ(roundToInt32Saturated(-1.5), -2);
    EXPECT_EQ(roundToInt32Saturated(1e20), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(roundToInt32Saturated(-1e20), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(roundToInt32Saturated(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(roundToInt32Saturated(std::nan("")), 0);
}

} // namespace
} // namespace quorvel
