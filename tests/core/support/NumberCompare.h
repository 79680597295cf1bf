#pragma once
// Comparing computed numbers with expected ones: relatively, with an expected zero treated apart
// (no relative error can be formed for it, so an absolute bound applies).

#include <cmath>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Passes when |actual - expected| <= relTol * |expected|, or <= zeroTol when expected is 0.
inline ::testing::AssertionResult nearRelative(double expected, double actual, double relTol,
                                               double zeroTol = 0) {
    const double diff = std::fabs(actual - expected);
    const double bound = expected == 0 ? zeroTol : relTol * std::fabs(expected);
    if (std::isfinite(actual) && diff <= bound) return ::testing::AssertionSuccess();
    std::ostringstream msg;
    msg.precision(17);
    msg << "expected " << expected << ", got " << actual << " (difference " << diff << ", bound " << bound
        << ")";
    return ::testing::AssertionFailure() << msg.str();
}

// Passes when |actual - expected| <= tol * scale: for entries of a table compared against the
// table's largest magnitude.
inline ::testing::AssertionResult nearScaled(double expected, double actual, double tol, double scale) {
    const double diff = std::fabs(actual - expected);
    if (std::isfinite(actual) && diff <= tol * scale) return ::testing::AssertionSuccess();
    std::ostringstream msg;
    msg.precision(17);
    msg << "expected " << expected << ", got " << actual << " (difference " << diff << ", allowed "
        << tol * scale << ")";
    return ::testing::AssertionFailure() << msg.str();
}

// The same bits, so that -0 differs from 0 and every NaN payload counts.
inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace quorvel::testing
