#pragma once
// The plot benchmarks' grid: bench_fit's 4 x 60, degree 8, with a little deterministic noise so
// the residuals spread, fitted once and kept for the program's life.

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>

#include "fit/Compute.h"
#include "model/Session.h"

namespace quorvel::bench {

inline constexpr int PlotValues = 60, PlotDegree = 8;

// The fitted session; a fit that did not complete leaves nothing to time.
inline Session& fittedPlotProblem() {
    static std::unique_ptr<Session> s = [] {
        constexpr int Values = PlotValues;
        auto p = std::make_unique<Session>();
        p->startUp();
        p->LastVar = 3;
        p->ResetVariableArrays();
        for (int k = 0; k < 4; ++k) {
            const auto idx = static_cast<std::size_t>(k);
            p->VarName.push_back(std::string(1, static_cast<char>('a' + k)));
            p->Points[idx] = Values - 1;
            p->Degree[idx] = PlotDegree;
            p->LowerLimit[idx] = -1;
            p->UpperLimit[idx] = 1;
            p->Step[idx] = 2.0 / (Values - 1);
            p->Spaced[idx] = true;
            p->PowerBasis[idx] = true;
            if (!p->ResizeVarValues(k)) std::abort();
        }
        p->SyncAxisCounts();
        if (!p->FunVal.recreate(Values - 1, Values - 1, Values - 1, Values - 1)) std::abort();
        double* f = p->FunVal.data();
        std::uint32_t noise = 1;
        const double h = 2.0 / (Values - 1);
        for (int i3 = 0; i3 < Values; ++i3)
            for (int i2 = 0; i2 < Values; ++i2)
                for (int i1 = 0; i1 < Values; ++i1)
                    for (int i0 = 0; i0 < Values; ++i0) {
                        noise = noise * 1664525u + 1013904223u;
                        const double x0 = i0 * h - 1, x1 = i1 * h - 1, x2 = i2 * h - 1, x3 = i3 * h - 1;
                        *f++ = std::exp(0.5 * x0) * (std::cos(1.3 * x1) + std::sin(x3 + 0.25) / (2 + x2)) +
                               1e-3 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
                    }
        if (Compute(*p, PerVar<bool>{true, true, true, true}) != FitOutcome::Ready) p.reset();
        return p;
    }();
    return *s;
}

} // namespace quorvel::bench
