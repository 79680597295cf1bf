// Time of the degree scan: every combination of degrees on a four-variable grid, by the scan that
// shares its contractions and by refitting each combination from scratch (the fit, then its
// details for the leave-one-out sum). Run with --fit_threads=N to fix the number of threads.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "FitThreadsMain.h"

#include "details/DegreeScan.h"
#include "details/FitDetails.h"
#include "details/GridWork.h"
#include "fit/Compute.h"
#include "model/Session.h"

namespace {

using quorvel::PerVar;
using quorvel::Session;

// values per variable on -1..1, centers at the midpoints, a smooth function plus a little
// deterministic roughness, so no combination fits exactly.
Session makeProblem(int vars, int values) {
    Session s;
    s.startUp();
    s.LastVar = vars - 1;
    std::int32_t up[4] = {0, 0, 0, 0};
    for (int k = 0; k < vars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        s.Points[idx] = values - 1;
        s.LowerLimit[idx] = -1;
        s.UpperLimit[idx] = 1;
        s.Step[idx] = 2.0 / (values - 1);
        s.PowerBasis[idx] = true;
        up[k] = values - 1;
        s.values(k).resize(static_cast<std::size_t>(values));
        for (int i = 0; i < values; ++i)
            s.values(k)[static_cast<std::size_t>(i)] = i * s.Step[idx] - 1;
    }
    s.SyncAxisCounts();
    if (!s.FunVal.recreate(up[0], up[1], up[2], up[3])) std::abort();
    std::size_t t = 0;
    for (std::int32_t i3 = 0; i3 <= up[3]; ++i3)
        for (std::int32_t i2 = 0; i2 <= up[2]; ++i2)
            for (std::int32_t i1 = 0; i1 <= up[1]; ++i1)
                for (std::int32_t i0 = 0; i0 <= up[0]; ++i0, ++t) {
                    const double x0 = s.X0[static_cast<std::size_t>(i0)],
                                 x1 = s.X1[static_cast<std::size_t>(i1)];
                    const double x2 = s.X2[static_cast<std::size_t>(i2)],
                                 x3 = s.X3[static_cast<std::size_t>(i3)];
                    s.FunVal(i0, i1, i2, i3) =
                        std::exp(0.5 * x0) * (std::cos(1.3 * x1) + std::sin(x3 + 0.25) / (2 + x2)) +
                        1e-4 * static_cast<double>((t * 2654435761u) % 1000) / 1000;
                }
    return s;
}

PerVar<std::int32_t> uniform(int vars, int degree) {
    PerVar<std::int32_t> d{};
    for (int k = 0; k < vars; ++k)
        d[static_cast<std::size_t>(k)] = degree;
    return d;
}

void Scan(benchmark::State& state, int vars, int values, int degree) {
    Session s = makeProblem(vars, values);
    quorvel::details::ScanResult r;
    for (auto _ : state) {
        if (!quorvel::details::scanDegrees(s, uniform(vars, degree), r).ok()) {
            state.SkipWithError("the scan was refused");
            break;
        }
        benchmark::DoNotOptimize(r.rows.data());
    }
    state.counters["combinations"] = static_cast<double>(r.rows.size());
    state.counters["points"] = s.NumData;
    if (r.best >= 0) state.counters["best_press"] = r.rows[static_cast<std::size_t>(r.best)].press;
}

// Each combination fitted and its details computed, as a user trying every degree would.
void NaiveRefit(benchmark::State& state, int vars, int values, int degree) {
    Session s = makeProblem(vars, values);
    double best = INFINITY;
    std::size_t combos = 0;
    for (auto _ : state) {
        best = INFINITY;
        combos = 0;
        const int m = degree + 1;
        int total = 1;
        for (int k = 0; k < vars; ++k)
            total *= m;
        for (int c = 0; c < total; ++c) {
            int rest = c;
            for (int k = 0; k < vars; ++k) {
                s.Degree[static_cast<std::size_t>(k)] = rest % m;
                rest /= m;
            }
            s.SyncAxisCounts();
            if (quorvel::Compute(s, PerVar<bool>{}) != quorvel::FitOutcome::Ready) continue;
            quorvel::details::FitDetails d;
            if (!quorvel::details::computeFitDetails(s, d).ok()) continue;
            if (d.press < best) best = d.press;
            ++combos;
        }
    }
    state.counters["combinations"] = static_cast<double>(combos);
    state.counters["best_press"] = best;
}

// The details of one fit: its standard errors, leverages and leave-one-out sum.
void Details(benchmark::State& state, int vars, int values, int degree) {
    Session s = makeProblem(vars, values);
    for (int k = 0; k < vars; ++k)
        s.Degree[static_cast<std::size_t>(k)] = degree;
    s.SyncAxisCounts();
    if (quorvel::Compute(s, PerVar<bool>{}) != quorvel::FitOutcome::Ready) {
        state.SkipWithError("the fit did not complete");
        return;
    }
    quorvel::details::FitDetails d;
    for (auto _ : state) {
        if (!quorvel::details::computeFitDetails(s, d).ok()) {
            state.SkipWithError("the details were refused");
            break;
        }
        benchmark::DoNotOptimize(d.inverseGramDiagonal[0].data());
    }
    state.counters["points"] = s.NumData;
    state.counters["press"] = d.press;
}

// The digest the degree selection window takes of the grid whenever the results change, to tell
// whether its scan is still of the problem's data.
void Digest(benchmark::State& state, int vars, int values) {
    const Session s = makeProblem(vars, values);
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::details::gridDigest(s));
    state.counters["points"] = static_cast<double>(s.FunVal.size());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Scan/4x30_deg0..8", [](benchmark::State& st) { Scan(st, 4, 30, 8); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Scan/4x30_deg0..4", [](benchmark::State& st) { Scan(st, 4, 30, 4); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Scan/4x30_deg0..10", [](benchmark::State& st) { Scan(st, 4, 30, 10); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Scan/1x10000000_deg0..10",
                                 [](benchmark::State& st) { Scan(st, 1, 10'000'000, 10); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Scan/2x3000_deg0..10", [](benchmark::State& st) { Scan(st, 2, 3000, 10); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Details/4x30_deg5", [](benchmark::State& st) { Details(st, 4, 30, 5); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Details/4x60_deg8", [](benchmark::State& st) { Details(st, 4, 60, 8); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Details/1x10000000_deg5",
                                 [](benchmark::State& st) { Details(st, 1, 10'000'000, 5); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Digest/1x10000000", [](benchmark::State& st) { Digest(st, 1, 10'000'000); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("NaiveRefit/4x30_deg0..4",
                                 [](benchmark::State& st) { NaiveRefit(st, 4, 30, 4); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("NaiveRefit/4x30_deg0..8",
                                 [](benchmark::State& st) { NaiveRefit(st, 4, 30, 8); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    return runWithFitThreads(argc, argv);
}
