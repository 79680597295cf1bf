#include <gtest/gtest.h>

#include "convert/Convert.h"

namespace quorvel {
namespace {

struct TextCase {
    double value;
    const char* text;
};

TEST(GeneralNumberText, MatchesTheDocumentedExamples) {
    const TextCase cases[] = {
        {0.5, "0.5"},
        {-2, "-2"},
        {1.0 / 3.0, "0.333333333333333"},
        {50.0 / 3.0, "16.6666666666667"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E+15"},
        {1e-5, "1E-05"},
        {-0.0, "0"},
        {0.0001, "0.0001"},
        {-2.25, "-2.25"},
        {1e100, "1E+100"},
        {999999999999999.9, "1E+15"},
    };
    for (const auto& c : cases) EXPECT_EQ(generalNumberText(c.value), c.text) << c.value;
}

} // namespace
} // namespace quorvel
