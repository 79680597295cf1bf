#include "entry/ValuesGrid.h"

#include <algorithm>
#include <limits>
#include <new>

#include "convert/Convert.h"

namespace quorvel {

std::int32_t valuesGridRowLimit(int rowHeight) {
    if (rowHeight < 1) return 0;
    // One row to spare: the grid adds the row being scrolled into view to the last position.
    return std::numeric_limits<std::int32_t>::max() / rowHeight - 1;
}

Status valuesGridFits(const std::string& name, std::int64_t count, std::int32_t limit) {
    if (count <= limit) return Status::success();
    return Status::failure("Variable " + name + " would have " + integerText(count) +
                           " values, but the values editor can show at most " + integerText(limit) +
                           " values of a variable. Nothing was changed.");
}

Status valuesGridMemory(const std::string& name, std::int64_t count) {
    const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(count, 0) * ValuesGridBytesPerRow);
    // Untouched, the block costs address space only, which is what runs out first.
    if (void* block = ::operator new(bytes, std::nothrow)) {
        ::operator delete(block);
        return Status::success();
    }
    return Status::failure("There is not enough memory for the values editor to show " + integerText(count) +
                           " values of variable " + name + ". Nothing was changed.");
}

const std::vector<std::string>& widestValueTexts() {
    // Fifteen digits with a sign in each form the general number text takes: plain with the
    // most leading zeros, plain integer, and exponent form with three exponent digits.
    static const std::vector<std::string> texts{"-0.000888888888888888", "-888888888888888",
                                                "-8.88888888888888E-308", "-0.888888888888888"};
    return texts;
}

} // namespace quorvel
