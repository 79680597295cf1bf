#include <gtest/gtest.h>

#include "convert/Convert.h"

namespace quorvel {
namespace {

struct ReadCase {
    const char* text;
    double value;
};

TEST(LeadingNumber, ReadsTheNumberTheTextBeginsWith) {
    const ReadCase cases[] = {
        {"12", 12},
        {"1 2", 12},
        {" - 3", -3},
        {"\t4\n5", 45},
        {"- 2 . 5", -2.5},
        {"+7", 7},
        {"1D2", 100},
        {"1d2", 100},
        {"1e2", 100},
        {"2e-3", 0.002},
        {"2E+3", 2000},
        {"1 E - 2", 0.01},
        {"1E", 1},
        {"1E+", 1},
        {"1e2.5", 100},
        {"1E0000000000000002", 100},
        {"5E-0000000000000001", 0.5},
        {".5", 0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"3abc", 3},
        {"1,5", 1},
        {"1,000", 1},
        {"0x10", 0},
        {"-", 0},
        {".", 0},
        {"abc", 0},
        {"", 0},
        {"   ", 0},
        {"E5", 0},
        {"1E-400", 0},
    };
    for (const auto& c : cases) {
        LeadingNumber r = readLeadingNumberChecked(c.text);
        EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
        EXPECT_FALSE(r.outOfRange) << '"' << c.text << '"';
        EXPECT_EQ(readLeadingNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(LeadingNumber, ANumberTooLargeForADoubleReadsAsZeroAndSaysSo) {
    for (const char* text : {"1E400", "-1e400", "1D99999999999999999999"}) {
        LeadingNumber r = readLeadingNumberChecked(text);
        EXPECT_TRUE(r.outOfRange) << text;
        EXPECT_EQ(r.value, 0.0) << text;
    }
    std::string hugeDigits = "1" + std::string(400, '0');
    EXPECT_TRUE(readLeadingNumberChecked(hugeDigits).outOfRange);
}

TEST(LeadingNumber, ReadsExactlyWhatTheDecimalTextSays) {
    EXPECT_EQ(readLeadingNumber("0.1"), 0.1);
    EXPECT_EQ(readLeadingNumber("-123456789.125"), -123456789.125);
    EXPECT_EQ(readLeadingNumber("1.7976931348623157E308"), 1.7976931348623157e308);
    EXPECT_EQ(readLeadingNumber("4.9406564584124654E-324"), 4.9406564584124654e-324);
}

} // namespace
} // namespace quorvel
