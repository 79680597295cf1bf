#pragma once
// Fitted sessions for the plot tests, made from value lists, degrees, centers and a function.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "fit/Compute.h"
#include "model/Session.h"

namespace quorvel::testing {

struct PlotVar {
    std::vector<double> values;
    int degree = 1;
    double center = 0;
};

using PointFunction = std::function<double(const std::array<double, 4>&)>;

// A session as ApplySpecs leaves it, FunVal from f. EXTRA widens every FunVal axis in use beyond
// the grid, as a table that still holds more values than the problem uses.
inline Session plotSession(const std::vector<PlotVar>& vars, const PointFunction& f, std::int32_t extra = 0) {
    Session s;
    s.startUp();
    s.LastVar = static_cast<std::int32_t>(vars.size()) - 1;
    s.ResetVariableArrays();
    std::array<std::int32_t, 4> pts{}, storage{};
    for (std::size_t k = 0; k < vars.size(); ++k) {
        s.VarName.push_back(std::string(1, static_cast<char>('a' + k)));
        s.values(static_cast<int>(k)) = vars[k].values;
        s.Points[k] = static_cast<std::int32_t>(vars[k].values.size()) - 1;
        s.Degree[k] = vars[k].degree;
        s.Center[k] = vars[k].center;
        s.LowerLimit[k] = vars[k].values.front();
        s.UpperLimit[k] = vars[k].values.back();
        s.PowerBasis[k] = true;
        pts[k] = s.Points[k];
        storage[k] = pts[k] + extra;
    }
    s.SyncAxisCounts();
    EXPECT_TRUE(s.FunVal.recreate(storage[0], storage[1], storage[2], storage[3]));
    for (std::int32_t i3 = 0; i3 <= pts[3]; ++i3)
        for (std::int32_t i2 = 0; i2 <= pts[2]; ++i2)
            for (std::int32_t i1 = 0; i1 <= pts[1]; ++i1)
                for (std::int32_t i0 = 0; i0 <= pts[0]; ++i0)
                    s.FunVal(i0, i1, i2, i3) = f({s.X0[std::size_t(i0)], s.X1[std::size_t(i1)],
                                                  s.X2[std::size_t(i2)], s.X3[std::size_t(i3)]});
    return s;
}

// The session fitted as the compute command fits it.
inline Session fittedSession(const std::vector<PlotVar>& vars, const PointFunction& f,
                             std::int32_t extra = 0) {
    Session s = plotSession(vars, f, extra);
    Compute(s, PerVar<bool>{});
    return s;
}

inline std::vector<double> spaced(double from, double to, int count) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.push_back(from + (to - from) * i / (count - 1));
    return v;
}

} // namespace quorvel::testing
