#include "details/EvaluationNote.h"

#include <algorithm>

#include "convert/Convert.h"
#include "details/DetailsGrid.h"

namespace quorvel::details {

std::string outsideLimitsNote(const Session& s) {
    std::string note;
    for (int k = 0; k <= s.LastVar && k < MaxVars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        const double lo = std::min(s.LowerLimit[idx], s.UpperLimit[idx]);
        const double hi = std::max(s.LowerLimit[idx], s.UpperLimit[idx]);
        const double v = s.EvalPoint[idx];
        if (v >= lo && v <= hi) continue;
        if (!note.empty()) note += ' ';
        note += variableName(s, k) + " = " + generalNumberText(v) + " lies outside its limits " +
                generalNumberText(s.LowerLimit[idx]) + " to " + generalNumberText(s.UpperLimit[idx]) +
                ": the estimate is extrapolated.";
    }
    return note;
}

} // namespace quorvel::details
