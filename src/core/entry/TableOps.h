#pragma once
// Re-shaping the function table along one variable's axis, as the values editor's Add values
// and Delete commands need it.

#include <array>
#include <cstdint>
#include <optional>

#include "model/Table4.h"

namespace quorvel {

using Upper4 = std::array<std::int32_t, 4>;

// A table whose axes span 0..used(j), with axis `axis` enlarged by n further planes, holding
// old(i0..i3) at every index within used and 0 in the new planes. A bound of used beyond the
// old table's own reads as 0 there. Returns nullopt when an argument is out of range (negative
// bound or n, axis outside 0..3) or the table cannot be had in memory.
[[nodiscard]] std::optional<Table4> growAxis(const Table4& old, const Upper4& used, int axis, std::int32_t n);

// Slice r along `axis` takes the values of slice m, for every combination of the other three
// indices. Returns false, changing nothing, when r or m lies outside the axis.
[[nodiscard]] bool moveSlice(Table4& table, int axis, std::int32_t r, std::int32_t m);

} // namespace quorvel
