/*
 * Turns the per-variable interval counts and degrees of a problem into a grid size and a
 * coefficient count, and refuses sizes that cannot belong together. The label function supplies
 * the variable's name for each refusal.
 */
#include "results/ProblemSizes.h"

#include "convert/Convert.h"
#include "model/Limits.h"
#include "results/FieldReader.h"

namespace quorvel {

std::string problemVariableLabel(const std::vector<std::string>& names, int k) {
    const auto idx = static_cast<std::size_t>(k);
    // The unsigned cast sends a negative k past the size test too, so it gets the numbered label.
    if (idx < names.size() && !names[idx].empty()) return fieldExcerpt(names[idx]);
    return "variable " + integerText(k + 1);
}

Status checkProblemSizes(int lastVar, const PerVar<std::int32_t>& degree, const PerVar<std::int32_t>& points,
                         const std::vector<std::string>& names, std::int64_t& grid) {
    grid = 1;
    for (int k = 0; k <= lastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        const std::string who = problemVariableLabel(names, k);
        if (points[idx] < 0)
            return Status::failure("the number of intervals of " + who + " is negative (" +
                                   integerText(points[idx]) + ")");
        if (degree[idx] < 0) return Status::failure("the degree of " + who + " is negative");
        // Values outnumber intervals by one: 3 intervals give 4 values, so degree 3 passes and
        // degree 4 is refused.
        if (degree[idx] > points[idx])
            return Status::failure("the degree of " + who + " (" + integerText(degree[idx]) +
                                   ") is not less than its number of values (" +
                                   integerText(points[idx] + 1LL) + ")");
        grid *= static_cast<std::int64_t>(points[idx]) + 1;
        // Tested after each factor, so no multiplication starts from a product above
        // MaxGridPoints.
        if (grid > MaxGridPoints)
            return Status::failure("the grid is too large once " + who + " is counted (more than " +
                                   integerText(MaxGridPoints) + " points)");
    }
    return Status::success();
}

// Degrees 2 and 3 give 3 * 4 = 12. Nothing is limited here; degrees that passed checkProblemSizes
// keep the count within the grid size.
std::int64_t problemCoefficientCount(int lastVar, const PerVar<std::int32_t>& degree) {
    std::int64_t count = 1;
    for (int k = 0; k <= lastVar; ++k)
        count *= static_cast<std::int64_t>(degree[static_cast<std::size_t>(k)]) + 1;
    return count;
}

} // namespace quorvel
