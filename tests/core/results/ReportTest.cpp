/*
 * Pins the text of the results report: the statistics, the heading, one line per coefficient and
 * the empty lines between blocks. Small sessions from makeSession get their statistics, centers or
 * coefficients set by hand, and the output of ListResults, PrintResults and FormatCoefLine is
 * compared with literal text. The helper expectedLine restates the layout of a coefficient line,
 * so a change of columns or width has to be made there too.
 */
#include <gtest/gtest.h>

#include "ResultsFixture.h"
#include "results/Report.h"

namespace quorvel {
namespace {

using testing::makeSession;
using testing::trimmedRight;

// The line a coefficient text and a term make: the term from column 25, blanks to text + 255.
std::string expectedLine(const std::string& coef, const std::string& term) {
    std::string line = coef;
    // The coefficient takes the first 24 columns, filled up with blanks.
    line.resize(24, ' ');
    line += term;
    // The full length depends on the coefficient text: "2.5" gives 3 + 255 = 258 characters. A
    // resize can also shorten, so a longer term would be cut here.
    line.resize(coef.size() + 255, ' ');
    return line;
}

TEST(Report, AllDegreesZeroGivesStatisticsHeadingOneLineAndThreeEmptyLines) {
    Session s = makeSession({{"x", 0}});
    s.CorrCoef = 0.5;
    s.StdError = 1e-5;
    s.SumSqResid = 0;
    s.AvgFunGiven = -2.25;
    s.AvgFunEst = 50.0 / 3.0;
    s.Coef(0, 0, 0, 0) = 2.5;

    const std::vector<std::string> expected = {
        "              CORRELATION COEFFICIENT=0.5",
        "STANDARD ERROR OF ESTIMATE (UNBIASED)=1E-05",
        "                    SUM (RESIDUALS)^2=0",
        "           AVERAGE OF FUNCTION(GIVEN)=-2.25",
        "       AVERAGE OF FUNCTION(ESTIMATED)=16.6666666666667",
        "",
        "COEFFICIENTS:",
        expectedLine("2.5", ""),
        "",
        "",
        "",
    };
    EXPECT_EQ(ListResults(s), expected);

    // The printed form differs from the list by one more empty line right after the heading, which
    // is entry 6 when counting from 0.
    std::vector<std::string> printed = expected;
    printed.insert(printed.begin() + 7, "");
    EXPECT_EQ(PrintResults(s), printed);
}

TEST(Report, CoefficientLinesRunP0FastestWithEmptyLinesAfterEachBlock) {
    Session s = makeSession({{"x", 1}, {"y", 2}});
    // Each coefficient spells its exponents, for example 21 for x^1 and y^2, so the order of the
    // lines can be read off the numbers.
    for (int p1 = 0; p1 <= 2; ++p1)
        for (int p0 = 0; p0 <= 1; ++p0)
            s.Coef(p0, p1, 0, 0) = 10 * p1 + p0;
    std::vector<std::string> lines = ListResults(s);
    // Drops the five statistics lines, the empty line and the heading.
    lines.erase(lines.begin(), lines.begin() + 7);
    std::vector<std::string> got;
    for (const auto& l : lines)
        got.push_back(trimmedRight(l));
    // An empty line closes each run of p0, and two more end the list.
    const std::vector<std::string> expected = {"0",
                                               "1                       *x",
                                               "",
                                               "10                      *y",
                                               "11                      *x*y",
                                               "",
                                               "20                      *y^2",
                                               "21                      *x*y^2",
                                               "",
                                               "",
                                               ""};
    EXPECT_EQ(got, expected);
}

struct TermCase {
    int p0, p1;
    double cx, cy;
    double coef;
    const char* coefText;
    const char* term;
};

TEST(Report, TermsFollowTheCentersAndExponents) {
    // An exponent of 0 drops the variable and an exponent of 1 is not written. A center of 0 needs
    // no parentheses, and neither does -0.0, while 1e-20 is still written out. A negative center
    // turns the sign, so -2 gives (y+2).
    const TermCase cases[] = {
        {0, 0, 0, 0, 2.5, "2.5", ""},
        {2, 0, 0, 0, -0.125, "-0.125", "*x^2"},
        {1, 3, 1.5, -2, 4, "4", "*(x-1.5)*(y+2)^3"},
        {0, 1, 0, 3, 1e-20, "1E-20", "*(y-3)"},
        {1, 0, 0, 0, 1, "1", "*x"},
        {3, 0, 1e-20, 0, 1, "1", "*(x-1E-20)^3"},
        {1, 0, -0.5, 0, 1, "1", "*(x+0.5)"},
        {1, 1, -0.0, 0, -1234567890123456.0, "-1.23456789012346E+15", "*x*y"},
    };
    for (const auto& c : cases) {
        Session s = makeSession({{"x", 3, 3}, {"y", 3, 3}});
        s.Center[0] = c.cx;
        s.Center[1] = c.cy;
        s.Coef(c.p0, c.p1, 0, 0) = c.coef;
        EXPECT_EQ(FormatCoefLine(s, c.p0, c.p1, 0, 0), expectedLine(c.coefText, c.term)) << c.term;
    }
}

TEST(Report, TermLongerThanTheLineIsCutOff) {
    Session s = makeSession({{std::string(300, 'n'), 1}});
    s.Coef(1, 0, 0, 0) = 0.5;
    const std::string line = FormatCoefLine(s, 1, 0, 0, 0);
    ASSERT_EQ(line.size(), 3u + 255u);
    EXPECT_EQ(line.substr(0, 24), "0.5" + std::string(21, ' '));
    // The term gets columns 25 to 258, which is the star and 233 of the 300 letters.
    EXPECT_EQ(line.substr(24), "*" + std::string(line.size() - 25, 'n'));
}

struct TrigCase {
    int p;
    double center;
    bool closed;
    const char* term;
};

TEST(Report, SineCosineTermsOfAVariableWithoutThePowerBasis) {
    // Odd p is a sine and even p a cosine, with the multiple (p + 1) / 2 in whole numbers: p = 4
    // gives 2 and p = 5 gives 3. A multiple above 1 puts a shifted variable in its own
    // parentheses. The flag closed goes into TrigBasis and decides whether the outer parenthesis
    // is closed in the text.
    const TrigCase cases[] = {
        {1, 0, false, "*sin(x"},     {2, 0, false, "*cos(x"},           {3, 0, false, "*sin(2*x"},
        {4, 0, false, "*cos(2*x"},   {5, 0, false, "*sin(3*x"},         {1, 0.5, false, "*sin(x-0.5)"},
        {2, -2, false, "*cos(x+2)"}, {3, 0.5, false, "*sin(2*(x-0.5)"}, {1, 0, true, "*sin(x)"},
        {4, 0, true, "*cos(2*x)"},   {2, 0.5, true, "*cos(x-0.5)"},     {3, -1, true, "*sin(2*(x+1))"},
    };
    for (const auto& c : cases) {
        Session s = makeSession({{"x", 5, 5}});
        s.PowerBasis[0] = false;
        s.TrigBasis[0] = c.closed;
        s.Center[0] = c.center;
        s.Coef(c.p, 0, 0, 0) = 1;
        // Trailing blanks are left out of the comparison, as the full width is already pinned by
        // the power terms.
        EXPECT_EQ(trimmedRight(FormatCoefLine(s, c.p, 0, 0, 0)), trimmedRight(expectedLine("1", c.term)))
            << c.term;
    }
}

} // namespace
} // namespace quorvel
