// Time of the changed-problem digest that the title's marker and the close prompt take after a
// command: the session's tables (the function values above all) and the panel's texts.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "desktop/ProblemChanges.h"
#include "model/Session.h"

namespace {

using quorvel::Session;

// A problem of two variables with `side` values each and typed values for both.
Session grid(int side) {
    Session s;
    s.startUp();
    s.LastVar = 1;
    s.VarName = {"x", "y"};
    s.Points = {side - 1, side - 1, 0, 0};
    if (!s.FunVal.recreate(side - 1, side - 1, 0, 0)) std::abort();
    for (std::size_t i = 0; i < s.FunVal.size(); ++i)
        s.FunVal.data()[i] = 1.0 / (static_cast<double>(i) + 3);
    s.X0.assign(static_cast<std::size_t>(side), 0.5);
    s.X1.assign(static_cast<std::size_t>(side), 0.25);
    return s;
}

void DataDigest(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Session s = grid(side);
    const quorvel::PerVar<bool> typed{false, false, true, true};
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::dataDigest(s, typed));
    state.SetItemsProcessed(state.iterations() * side * side);
    state.SetBytesProcessed(state.iterations() * side * side * static_cast<std::int64_t>(sizeof(double)));
}
BENCHMARK(DataDigest)->Arg(300)->Arg(1000)->Arg(3163)->Unit(benchmark::kMillisecond);

void PanelDigest(benchmark::State& state) {
    quorvel::PanelSnapshot panel;
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::panelDigest("4", "alpha,beta,gamma,delta", panel));
}
BENCHMARK(PanelDigest)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
