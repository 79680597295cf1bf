/*
 * Calls the math functions of Class1 directly, through member pointers, and checks the three ways
 * an outcome shows: the returned value, the ierr field and the error sink. A failing call returns
 * 0, stores its number in ierr and passes the same number to the sink once. The fixture sets the
 * constants first, because the inverse functions read halfpi from the object.
 */
#include <gtest/gtest.h>

#include "convert/Convert.h"
#include "script/Class1.h"

#include <cmath>
#include <vector>

namespace quorvel {
namespace {

using Function = double (Class1::*)(double);

struct FunctionCase {
    const char* label;
    Function fn;
    double argument;
    const char* text; // general number text of the result
    std::int32_t ierr;
};

class Class1Functions : public ::testing::Test {
  protected:
    void SetUp() override {
        sh.halfpi = std::atan(1.0) * 2;
        sh.pi = std::atan(1.0) * 4;
        sh.e = std::exp(1.0);
        sh.setErrorSink([this](std::int32_t n) { sunk.push_back(n); });
    }
    Class1 sh;
    std::vector<std::int32_t> sunk;
};

TEST_F(Class1Functions, GiveTheirResultsOrZeroWithTheErrorNumber) {
    // The numbers are a contract, including where they look uneven: Atanh(1) gives 11 but
    // Atanh(-1) gives 5, and Tanh(800) reports 6 instead of returning its limit 1.
    const FunctionCase cases[] = {
        {"Asin(1)", &Class1::Asin, 1, "1.5707963267949", 0},
        {"Asin(-1)", &Class1::Asin, -1, "-1.5707963267949", 0},
        {"Asin(0.5)", &Class1::Asin, 0.5, "0.523598775598299", 0},
        {"Asin(2)", &Class1::Asin, 2, "0", 5},
        {"Asin(1E200)", &Class1::Asin, 1e200, "0", 6},
        {"Acos(1)", &Class1::Acos, 1, "0", 0},
        {"Acos(-1)", &Class1::Acos, -1, "3.14159265358979", 0},
        {"Acos(0.5)", &Class1::Acos, 0.5, "1.0471975511966", 0},
        {"Acos(-3)", &Class1::Acos, -3, "0", 5},
        {"Sinh(1)", &Class1::Sinh, 1, "1.1752011936438", 0},
        {"Sinh(710)", &Class1::Sinh, 710, "0", 6},
        {"Cosh(0)", &Class1::Cosh, 0, "1", 0},
        {"Cosh(-800)", &Class1::Cosh, -800, "0", 6},
        {"Tanh(0.5)", &Class1::Tanh, 0.5, "0.46211715726001", 0},
        {"Tanh(800)", &Class1::Tanh, 800, "0", 6},
        {"Tanh(-800)", &Class1::Tanh, -800, "0", 6},
        {"Asinh(1)", &Class1::Asinh, 1, "0.881373587019543", 0},
        {"Asinh(-1E9)", &Class1::Asinh, -1e9, "0", 5},
        {"Acosh(2)", &Class1::Acosh, 2, "1.31695789692482", 0},
        {"Acosh(0.5)", &Class1::Acosh, 0.5, "0", 5},
        {"Acosh(-2)", &Class1::Acosh, -2, "0", 5},
        {"Atanh(0.5)", &Class1::Atanh, 0.5, "0.549306144334055", 0},
        {"Atanh(1)", &Class1::Atanh, 1, "0", 11},
        {"Atanh(-1)", &Class1::Atanh, -1, "0", 5},
        {"Atanh(2)", &Class1::Atanh, 2, "0", 5},
    };
    for (const auto& c : cases) {
        // Success does not reset ierr, so without this a number from an earlier row would fail the
        // next good one.
        sh.ierr = 0;
        sunk.clear();
        const double result = (sh.*c.fn)(c.argument);
        // Comparing text of at most 15 digits hides differences in the last bits. Trailing zeros
        // are dropped, so Asin(1) shows 14 digits.
        EXPECT_EQ(generalNumberText(result), c.text) << c.label;
        EXPECT_EQ(sh.ierr, c.ierr) << c.label;
        if (c.ierr == 0)
            EXPECT_TRUE(sunk.empty()) << c.label;
        else
            EXPECT_EQ(sunk, std::vector<std::int32_t>{c.ierr}) << c.label;
    }
}

TEST_F(Class1Functions, AnswerAtPlusMinusOneFromHalfpiExactly) {
    // A wrong halfpi on purpose: 3, -3 and 2 * 3 = 6 can only come from the field, not from a
    // computed arc sine.
    sh.halfpi = 3;
    EXPECT_EQ(sh.Asin(1), 3);
    EXPECT_EQ(sh.Asin(-1), -3);
    EXPECT_EQ(sh.Acos(-1), 6);
    EXPECT_EQ(sh.Acos(1), 0);
    // Only exact +-1 is special: just below 1 the formula runs.
    EXPECT_NE(sh.Asin(std::nextafter(1.0, 0.0)), 3);
    sh.halfpi = 0;
    EXPECT_EQ(sh.Asin(1), 0);
}

TEST_F(Class1Functions, KeepTheLastErrorNumberAcrossLaterSuccesses) {
    sh.Atanh(1);
    EXPECT_EQ(sh.ierr, 11);
    EXPECT_EQ(sh.Sinh(0), 0);
    EXPECT_EQ(sh.ierr, 11);
    sh.Acosh(0);
    EXPECT_EQ(sh.ierr, 5);
    // Two failures and one success make two entries, in call order.
    EXPECT_EQ(sunk, (std::vector<std::int32_t>{11, 5}));
}

TEST(Class1, WorksWithoutAnErrorSink) {
    Class1 sh;
    EXPECT_EQ(sh.Tanh(800), 0);
    EXPECT_EQ(sh.ierr, 6);
}

} // namespace
} // namespace quorvel
