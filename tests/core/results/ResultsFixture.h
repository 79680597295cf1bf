#pragma once
// Small sessions for the results tests, built the way a fit or an Open leaves them.

#include <string>
#include <vector>

#include "model/Session.h"

namespace quorvel::testing {

struct VarSpec {
    std::string name;
    std::int32_t degree = 1;
    std::int32_t points = 2; // intervals: points + 1 values
    double lower = -5, upper = 5, center = 0;
    bool spaced = true;
};

// A session with the given variables, their tables sized and the scalar copies set; the values
// are equally spaced between the limits and every table holds zeros.
inline Session makeSession(const std::vector<VarSpec>& vars) {
    Session s;
    s.startUp();
    s.LastVar = static_cast<std::int32_t>(vars.size()) - 1;
    s.ResetVariableArrays();
    for (std::size_t k = 0; k < vars.size(); ++k) {
        const VarSpec& v = vars[k];
        s.VarName.push_back(v.name);
        s.Degree[k] = v.degree;
        s.Points[k] = v.points;
        s.LowerLimit[k] = v.lower;
        s.UpperLimit[k] = v.upper;
        s.Center[k] = v.center;
        s.Spaced[k] = v.spaced;
        s.PowerBasis[k] = true;
        s.Period[k] = 0;
        s.Step[k] = (v.upper - v.lower) / v.points;
        EXPECT_TRUE(s.ResizeVarValues(static_cast<int>(k)));
        for (std::int32_t i = 0; i <= v.points; ++i)
            s.values(static_cast<int>(k))[static_cast<std::size_t>(i)] = i * s.Step[k] + v.lower;
    }
    s.SyncAxisCounts();
    EXPECT_TRUE(s.Coef.recreate(s.Degree[0], s.Degree[1], s.Degree[2], s.Degree[3]));
    EXPECT_TRUE(s.FunVal.recreate(s.Points[0], s.Points[1], s.Points[2], s.Points[3]));
    return s;
}

// The text a coefficient line holds once its trailing blanks are dropped.
inline std::string trimmedRight(std::string line) {
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace quorvel::testing
