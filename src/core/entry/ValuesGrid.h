#pragma once
// What the values editor's grid can hold and how wide its columns must be; the grid itself
// computes each cell's text when it is drawn (valueRowLabel, valueRowText).

#include <cstdint>
#include <string>
#include <vector>

#include "model/Status.h"

namespace quorvel {

// The most rows a grid of rows rowHeight pixels high can hold: every row's edge must stand at
// a 32-bit pixel position. Returns 0 for a height below 1.
std::int32_t valuesGridRowLimit(int rowHeight);

// Refuses, naming the variable, a count of values beyond what the grid can hold (limit rows).
[[nodiscard]] Status valuesGridFits(const std::string& name, std::int64_t count, std::int32_t limit);

// Refuses, naming the variable, a count of values whose rows the grid could not be given now:
// tries to set aside ValuesGridBytesPerRow bytes a row (twice what the grid keeps a row) and
// gives them back at once.
constexpr std::int64_t ValuesGridBytesPerRow = 16;
[[nodiscard]] Status valuesGridMemory(const std::string& name, std::int64_t count);

// General number texts of 15-digit numbers that are at least as wide as any other in most
// fonts; the value column is as wide as the widest of them.
const std::vector<std::string>& widestValueTexts();

} // namespace quorvel
