#include "details/DetailsGrid.h"

#include <cmath>

#include "convert/Convert.h"

namespace quorvel::details {

std::string variableName(const Session& s, int k) {
    const auto idx = static_cast<std::size_t>(k);
    if (idx < s.VarName.size() && !s.VarName[idx].empty()) return s.VarName[idx];
    return "variable " + integerText(k + 1);
}

Status detailsGrid(const Session& s, DetailsGrid& g) {
    if (s.LastVar < 0 || s.LastVar >= MaxVars)
        return Status::failure("The number of variables must be from 1 to 4.");
    g = DetailsGrid{};
    g.lastVar = s.LastVar;
    for (int k = 0; k <= s.LastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        const std::string who = variableName(s, k);
        const std::int32_t points = s.Points[idx];
        if (points < 0) return Status::failure("The variable " + who + " has no values.");
        const std::size_t n = static_cast<std::size_t>(points) + 1;
        const std::vector<double>& x = s.values(k);
        // Tables shorter than the counts have not been made for this problem yet.
        if (x.size() < n || static_cast<std::size_t>(s.FunVal.extent(k)) < n)
            return Status::failure(
                "There is no grid yet: state the variables and their values, or import data, first.");
        if (!std::isfinite(s.Center[idx]))
            return Status::failure("The center of " + who + " is not a finite number.");
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(x[i]))
                return Status::failure("Value " + integerText(static_cast<std::int64_t>(i) + 1) + " of " +
                                       who + " is not a finite number.");
        g.n[idx] = n;
        g.x[idx] = x.data();
        g.center[idx] = s.Center[idx];
        g.count *= n;
    }
    g.funVal = s.FunVal.data();
    g.stride = {1, s.FunVal.stride(1), s.FunVal.stride(2), s.FunVal.stride(3)};
    return Status::success();
}

} // namespace quorvel::details
