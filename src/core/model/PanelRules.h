#pragma once
// The checks the panel makes when a field is about to lose the focus, and the
// numbers its focus actions take from the texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/Convert.h"
#include "model/Session.h"

namespace quorvel {

// Number of variables: accepted when 0.5 <= n <= 4 by the leading-number reading. Returns the
// new LastVar (n - 1 rounded halves to even), or nullopt when refused.
[[nodiscard]] std::optional<std::int32_t> checkOrder(std::string_view text);

// Names field: the text split at every comma without trimming.
struct NamesCheck {
    std::vector<std::string> names; // what VarName becomes, accepted or not
    bool accepted = false;
    int captionsSet = 0; // how many leading names were given to their labels before a refusal
};
NamesCheck checkNames(std::string_view text, std::int32_t lastVar);

// Lower and upper limits: the text passes the numeric test and its value is a finite double, by
// the full conversion and by the leading-number reading alike.
[[nodiscard]] bool checkLimit(std::string_view text, const NumberFormat& format);

// Degree: with d the reading of the degree text and p that of the count text, d >= 0 and p > d.
[[nodiscard]] bool checkDegree(std::string_view degreeText, std::string_view pointsText);

// Count: the text converts by the full conversion to at least 2, and the count fits 32 bits.
[[nodiscard]] bool checkPoints(std::string_view text, const NumberFormat& format);

// The degree a degree text stands for (leading-number reading, rounded).
std::int32_t degreeOf(std::string_view degreeText);
// The interval count a count text stands for (reading minus 1, rounded).
std::int32_t pointsOf(std::string_view pointsText);

} // namespace quorvel
