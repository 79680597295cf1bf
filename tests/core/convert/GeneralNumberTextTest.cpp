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
    for (const auto& c : cases)
        EXPECT_EQ(generalNumberText(c.value), c.text) << c.value;
}

TEST(GeneralNumberText, RoundsToFifteenSignificantDigits) {
    const TextCase cases[] = {
        {0.1 + 0.2, "0.3"},
        {123456789012345.6, "123456789012346"},
        {999999999999999.4, "999999999999999"},
        {1.00000000000000049, "1"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},
        {-1e15, "-1E+15"},
        {1.5e300, "1.5E+300"},
        {4.9406564584124654e-324, "4.94065645841247E-324"},
        {1.7976931348623157e308, "1.79769313486232E+308"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generalNumberText(c.value), c.text) << c.value;
}

TEST(GeneralNumberText, SwitchesToExponentFormBelowOneTenThousandth) {
    const TextCase cases[] = {
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.000099999999999999999, "0.0001"},
        {0.0000999999999999, "9.99999999999E-05"},
        {0.00001, "1E-05"},
        {0.000012345, "1.2345E-05"},
        {-0.00001, "-1E-05"},
        {2.5e-10, "2.5E-10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generalNumberText(c.value), c.text) << c.value;
}

TEST(PrintForm, PutsABlankBeforeNonNegativeValuesAndAfterEveryValue) {
    const TextCase cases[] = {
        {2, " 2 "},    {-0.5, "-0.5 "},   {0.0, " 0 "},
        {-0.0, " 0 "}, {1e-5, " 1E-05 "}, {-1234567890123456.0, "-1.23456789012346E+15 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printForm(c.value), c.text) << c.value;
}

TEST(IntegerText, DigitsWithAMinusBeforeNegativesAndNoBlanks) {
    EXPECT_EQ(integerText(0), "0");
    EXPECT_EQ(integerText(3), "3");
    EXPECT_EQ(integerText(-12), "-12");
    EXPECT_EQ(integerText(2147483647), "2147483647");
    EXPECT_EQ(integerText(-2147483648LL), "-2147483648");
}

} // namespace
} // namespace quorvel
