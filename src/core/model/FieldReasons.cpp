/*
 * Turns a refused panel entry into the sentence that tells the user why. Each function first runs
 * the matching check and returns nullopt if it passes, so that check alone decides and the later
 * tests only choose the wording. The last return is the reason left over, so a new rule in a check
 * needs its own test here or it gets that message.
 */
#include "model/FieldReasons.h"

#include "model/PanelRules.h"

namespace quorvel {

std::optional<std::string> orderRefusal(std::string_view text) {
    if (checkOrder(text)) return std::nullopt;
    return "Type a number of variables from 1 to 4";
}

std::optional<std::string> namesRefusal(std::string_view text, std::int32_t lastVar) {
    const NamesCheck names = checkNames(text, lastVar);
    if (names.accepted) return std::nullopt;
    // Widened before adding so the largest lastVar cannot overflow; the test for wanted < 1 then
    // keeps a negative count from becoming huge in the cast.
    const std::int64_t wanted = std::int64_t{lastVar} + 1;
    if (wanted < 1 || names.names.size() != static_cast<std::size_t>(wanted)) {
        if (wanted == 1) return "Type 1 name, without commas";
        return "Type " + integerText(wanted) + " names, separated by commas";
    }
    // The check stops at the first name it refuses; captionsSet names were accepted before it.
    const std::size_t refused = static_cast<std::size_t>(names.captionsSet);
    // With one name accepted, refused is index 1 and the message says "Name 2".
    const std::string which = "Name " + integerText(names.captionsSet + 1);
    if (refused < names.names.size() && names.names[refused].empty()) return which + " is empty";
    return which + " holds a double quote, which a problem file cannot keep";
}

std::optional<std::string> limitRefusal(std::string_view text, const NumberFormat& format, bool upper) {
    if (checkLimit(text, format)) return std::nullopt;
    const std::string field = upper ? "The upper limit" : "The lower limit";
    if (!isNumeric(text, format)) return field + " must be a number";
    return field + " is too large in size for a number";
}

std::optional<std::string> degreeRefusal(std::string_view degreeText, std::string_view pointsText) {
    if (checkDegree(degreeText, pointsText)) return std::nullopt;
    const LeadingNumber degree = readLeadingNumberChecked(degreeText);
    if (degree.outOfRange) return "The degree is too large";
    if (degree.value < 0) return "The degree must be 0 or more";
    // Degree 4 with 4 values ends here; the count shown is the number read from pointsText, not
    // the raw text.
    return "The degree must be less than the number of values (" +
           generalNumberText(readLeadingNumber(pointsText)) + ")";
}

std::optional<std::string> pointsRefusal(std::string_view text, const NumberFormat& format) {
    if (checkPoints(text, format)) return std::nullopt;
    if (!isNumeric(text, format)) return "The number of values must be a number";
    const std::optional<double> count = convertNumber(text, format);
    // Written as a negation so that a NaN is refused here too.
    if (count && !(*count >= 2)) return "The number of values must be at least 2";
    return "The number of values is too large";
}

} // namespace quorvel
