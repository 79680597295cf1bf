#include <gtest/gtest.h>

#include <optional>

#include "convert/Convert.h"

namespace quorvel {
namespace {

constexpr NumberFormat PointDecimal{'.', ','};
constexpr NumberFormat CommaDecimal{',', '.'};

struct NumericCase {
    const char* text;
    std::optional<double> value; // nullopt: not a number in this format
};

void expectConversions(const NumberFormat& format, std::initializer_list<NumericCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(isNumeric(c.text, format), c.value.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(convertNumber(c.text, format), c.value) << '"' << c.text << '"';
    }
}

TEST(NumericText, PointAsDecimalSeparator) {
    expectConversions(PointDecimal, {
                                        {"1e3", 1000},
                                        {"-2.5", -2.5},
                                        {" 7 ", 7},
                                        {"\t7\t", 7},
                                        {"+3", 3},
                                        {"1D2", 100},
                                        {"2e-3", 0.002},
                                        {".5", 0.5},
                                        {"5.", 5},
                                        {"1,000", 1000},
                                        {"1,000.25", 1000.25},
                                        {"abc", std::nullopt},
                                        {"", std::nullopt},
                                        {"   ", std::nullopt},
                                        {"1e", std::nullopt},
                                        {"1e+", std::nullopt},
                                        {".", std::nullopt},
                                        {"-", std::nullopt},
                                        {"1.2.3", std::nullopt},
                                        {"1 2", std::nullopt},
                                        {"--1", std::nullopt},
                                        {"3abc", std::nullopt},
                                        {",5", std::nullopt},
                                        {"1e3.5", std::nullopt},
                                    });
}

TEST(NumericText, CommaAsDecimalSeparator) {
    expectConversions(CommaDecimal, {
                                        {"2,5", 2.5},
                                        {"1.000", 1000},
                                        {"1.000,5", 1000.5},
                                        {"-0,25", -0.25},
                                        {"1,2,3", std::nullopt},
                                    });
}

TEST(NumericText, ThousandsSeparatorOfAnyOneCharacter) {
    // The Swiss group with an apostrophe and the French one with a narrow no-break space, as UTF-8.
    expectConversions(NumberFormat{'.', U'\u2019'}, {
                                                        {"1\u2019000.5", 1000.5},
                                                        {"-12\u2019345\u2019678", -12345678},
                                                        {"1,000", std::nullopt},
                                                        {"\u20191", std::nullopt},
                                                        {"1\u2018000", std::nullopt},
                                                        {"1\xE2\x80", std::nullopt},
                                                    });
    expectConversions(NumberFormat{',', U'\u202F'}, {
                                                        {"1\u202F000,5", 1000.5},
                                                        {"1.000", std::nullopt},
                                                    });
}

TEST(NumericText, NumberTooLargeForADoublePassesTheTestButDoesNotConvert) {
    EXPECT_TRUE(isNumeric("1E400", PointDecimal));
    EXPECT_EQ(convertNumber("1E400", PointDecimal), std::nullopt);
    EXPECT_EQ(convertNumber("1E0000000000000002", PointDecimal), 100.0);
}

TEST(NumericText, ThousandsSeparatorDividesTheTestFromTheLeadingNumberReading) {
    // The panel's check accepts the count with the full conversion; ApplySpecs later reads 1.
    EXPECT_EQ(convertNumber("1,000", PointDecimal), 1000.0);
    EXPECT_EQ(readLeadingNumber("1,000"), 1.0);
}

} // namespace
} // namespace quorvel
