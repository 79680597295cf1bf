#include "model/PanelRules.h"

#include <limits>

namespace quorvel {

std::optional<std::int32_t> checkOrder(std::string_view text) {
    double n = readLeadingNumber(text);
    if (!(n > 0 && n <= 4)) return std::nullopt;
    // n - 1 is in (-1, 3]; only 0.5 and above round to a variable count of at least one.
    std::optional<std::int32_t> last = roundToInt32(n - 1);
    if (!last || *last < 0) return std::nullopt;
    return last;
}

NamesCheck checkNames(std::string_view text, std::int32_t lastVar) {
    NamesCheck result;
    if (!text.empty()) {
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = text.find(',', start);
            if (comma == std::string_view::npos) {
                result.names.emplace_back(text.substr(start));
                break;
            }
            result.names.emplace_back(text.substr(start, comma - start));
            start = comma + 1;
        }
    }
    if (lastVar < 0 || result.names.size() != static_cast<std::size_t>(lastVar) + 1) return result;
    for (const std::string& name : result.names) {
        // A name with a double quote could not be written to the problem file and read back.
        if (name.empty() || name.find('"') != std::string::npos) return result;
        ++result.captionsSet;
    }
    result.accepted = true;
    return result;
}

bool checkLimit(std::string_view text, const NumberFormat& format) {
    // A limit no double holds ("1E400") would pass the numeric test and stop every later command.
    return convertNumber(text, format).has_value() && !readLeadingNumberChecked(text).outOfRange;
}

bool checkDegree(std::string_view degreeText, std::string_view pointsText) {
    LeadingNumber d = readLeadingNumberChecked(degreeText);
    // A degree too large for a double would otherwise read as 0 and pass.
    if (d.outOfRange) return false;
    double p = readLeadingNumber(pointsText);
    return d.value >= 0 && p > d.value;
}

bool checkPoints(std::string_view text, const NumberFormat& format) {
    std::optional<double> count = convertNumber(text, format);
    if (!count || !(*count >= 2)) return false;
    std::optional<std::int32_t> intervals = roundToInt32(*count - 1);
    return intervals.has_value() && *intervals < std::numeric_limits<std::int32_t>::max();
}

std::int32_t degreeOf(std::string_view degreeText) {
    return roundToInt32Saturated(readLeadingNumber(degreeText));
}

std::int32_t pointsOf(std::string_view pointsText) {
    return roundToInt32Saturated(readLeadingNumber(pointsText) - 1);
}

} // namespace quorvel
