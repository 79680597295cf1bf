/*
 * Reshapes or rearranges a four-axis table along one axis. Growing builds a new table and leaves
 * the old one as it was, while moving a slice overwrites one slice in place and keeps the table's
 * size. Both work on the flat data through the table's own index and stride, in which elements
 * along axis 0 are adjacent.
 */
#include "entry/TableOps.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace quorvel {

std::optional<Table4> growAxis(const Table4& old, const Upper4& used, int axis, std::int32_t n) {
    if (axis < 0 || axis > 3 || n < 0) return std::nullopt;
    Upper4 fresh = used;
    for (std::int32_t u : used)
        if (u < 0) return std::nullopt;
    auto a = static_cast<std::size_t>(axis);
    // Tested by subtraction, because the sum itself could overflow 32 bits before it could be
    // compared.
    if (fresh[a] > std::numeric_limits<std::int32_t>::max() - n) return std::nullopt;
    fresh[a] += n;

    Table4 grown;
    if (!grown.recreate(fresh[0], fresh[1], fresh[2], fresh[3])) return std::nullopt;

    // Copy the part of the old table that lies within used, one run along axis 0 at a time.
    Upper4 copy{};
    for (int j = 0; j < 4; ++j) {
        copy[static_cast<std::size_t>(j)] = std::min(used[static_cast<std::size_t>(j)], old.upper(j));
        // An old table without any index on some axis has nothing to copy, so the grown table goes
        // back all zero.
        if (copy[static_cast<std::size_t>(j)] < 0) return grown;
    }
    const auto run = static_cast<std::size_t>(copy[0]) + 1;
    for (std::int32_t i3 = 0; i3 <= copy[3]; ++i3)
        for (std::int32_t i2 = 0; i2 <= copy[2]; ++i2)
            for (std::int32_t i1 = 0; i1 <= copy[1]; ++i1) {
                const double* from = old.data() + old.index(0, i1, i2, i3);
                std::copy(from, from + run, grown.data() + grown.index(0, i1, i2, i3));
            }
    return grown;
}

bool moveSlice(Table4& table, int axis, std::int32_t r, std::int32_t m) {
    if (axis < 0 || axis > 3) return false;
    if (r < 0 || m < 0 || r > table.upper(axis) || m > table.upper(axis)) return false;
    if (r == m) return true;

    // Every element of slice r sits at base + r*stride for a base with index 0 on the axis.
    const std::size_t stride = table.stride(axis);
    // With stride 3 and extent 4 a block is 12 elements: moving slice 3 onto slice 1 copies
    // elements 9 to 11 onto 3 to 5, then 21 to 23 onto 15 to 17.
    const std::size_t block = stride * static_cast<std::size_t>(table.extent(axis));
    const std::size_t total = table.size();
    double* d = table.data();
    const std::size_t to = static_cast<std::size_t>(r) * stride;
    const std::size_t from = static_cast<std::size_t>(m) * stride;
    for (std::size_t outer = 0; outer < total; outer += block)
        std::copy(d + outer + from, d + outer + from + stride, d + outer + to);
    return true;
}

} // namespace quorvel
