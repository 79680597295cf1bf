// What the plot window computes on a 4 x 60, degree 8 fit (12.96 million points): on a slider
// move (the slice, its fitted curve, the colour map) and on opening (the residual range, the
// histogram and the thinned scatter of every residual).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "fit/Compute.h"
#include "model/Session.h"
#include "plot/Residuals.h"
#include "plot/ResultsGrid.h"
#include "plot/Slices.h"

namespace {

using namespace quorvel;
using namespace quorvel::plot;

constexpr int Vars = 4, Values = 60, Degree = 8;

// The benchmark grid of bench_fit, with a little deterministic noise so residuals spread.
Session& fittedProblem() {
    static std::unique_ptr<Session> s = [] {
        auto p = std::make_unique<Session>();
        p->startUp();
        p->LastVar = Vars - 1;
        p->ResetVariableArrays();
        for (int k = 0; k < Vars; ++k) {
            const auto idx = static_cast<std::size_t>(k);
            p->VarName.push_back(std::string(1, static_cast<char>('a' + k)));
            p->Points[idx] = Values - 1;
            p->Degree[idx] = Degree;
            p->LowerLimit[idx] = -1;
            p->UpperLimit[idx] = 1;
            p->Step[idx] = 2.0 / (Values - 1);
            p->Spaced[idx] = true;
            p->PowerBasis[idx] = true;
            p->ResizeVarValues(k);
        }
        p->Deg0 = p->Deg1 = p->Deg2 = p->Deg3 = Degree;
        p->Pts0 = p->Pts1 = p->Pts2 = p->Pts3 = Values - 1;
        p->NumData = Values * Values * Values * Values;
        p->FunVal.recreate(Values - 1, Values - 1, Values - 1, Values - 1);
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

ResultsGrid gridOrSkip(benchmark::State& state, const Session& s) {
    std::string message;
    auto g = ResultsGrid::make(s, message);
    if (!g) state.SkipWithError(message.c_str());
    return g ? *g : ResultsGrid();
}

// A slider move: the slice with its residuals, the curve through it and the colour map of the
// first two variables at the new position.
void SliderMove(benchmark::State& state) {
    const ResultsGrid g = gridOrSkip(state, fittedProblem());
    std::int32_t pos = 0;
    for (auto _ : state) {
        const Index4 at{30, 30, pos % Values, 17};
        ++pos;
        const Slice sl = extractSlice(g, 0, at);
        const auto [from, to] = curveSpan(g, 0);
        const Curve c = denseCurve(g, 0, at, from, to, 400);
        const ResidualMap m = residualMap(g, 0, 1, at);
        benchmark::DoNotOptimize(sl.residual.data());
        benchmark::DoNotOptimize(c.y.data());
        benchmark::DoNotOptimize(m.cells.data());
    }
}

// Several slices at once: eight curves along variable 0, one per value of variable 1.
void EightSlices(benchmark::State& state) {
    const ResultsGrid g = gridOrSkip(state, fittedProblem());
    for (auto _ : state)
        for (std::int32_t j : spreadIndices(Values, 8)) {
            const Index4 at{0, j, 12, 40};
            const auto [from, to] = curveSpan(g, 0);
            const Curve c = denseCurve(g, 0, at, from, to, 400);
            benchmark::DoNotOptimize(extractSlice(g, 0, at).given.data());
            benchmark::DoNotOptimize(c.y.data());
        }
}

// Opening the window on results of this run: the view, the range, the histogram and the thinned
// scatter of all 12.96 million residuals.
void OpenWindow(benchmark::State& state) {
    const Session& s = fittedProblem();
    for (auto _ : state) {
        const ResultsGrid g = gridOrSkip(state, s);
        const ResidualRange r = residualRange(g);
        const Histogram h = residualHistogram(g, r);
        const Scatter sc = residualScatter(g, static_cast<int>(state.range(0)), r);
        benchmark::DoNotOptimize(h.counts.data());
        benchmark::DoNotOptimize(sc.x.data());
        state.counters["scatter_points"] = static_cast<double>(sc.x.size());
    }
}

// Choosing another variable for the residual scatter.
void ScatterOnly(benchmark::State& state) {
    const ResultsGrid g = gridOrSkip(state, fittedProblem());
    const ResidualRange r = residualRange(g);
    for (auto _ : state)
        benchmark::DoNotOptimize(residualScatter(g, static_cast<int>(state.range(0)), r).x.data());
}

// After Open the fitted values are computed from the coefficients.
void OpenedFromFile(benchmark::State& state) {
    Session s = fittedProblem();
    s.FunEst = Table4();
    for (auto _ : state)
        benchmark::DoNotOptimize(gridOrSkip(state, s).fittedData());
}

BENCHMARK(SliderMove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EightSlices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenWindow)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScatterOnly)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenedFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// --fit_threads=N fixes the number of threads of the residual passes (default: the fit's own).
int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fit_threads=", 14) == 0)
            setFitThreads(std::atoi(argv[i] + 14));
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
