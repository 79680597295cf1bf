// Time of the values editor's commands on large grids: Add values (the function table through
// the scratch file) and Delete (one slice moved along an axis).

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "entry/ValuesEditing.h"
#include "model/Session.h"

namespace {

using quorvel::Session;

// A problem of two variables with `side` values each and a function table of distinct values.
Session grid(int side) {
    Session s;
    s.startUp();
    s.LastVar = 1;
    s.VarName = {"x", "y"};
    s.Points = {side - 1, side - 1, 0, 0};
    s.Step = {1, 1, 0, 0};
    if (!s.FunVal.recreate(side - 1, side - 1, 0, 0)) std::abort();
    for (std::size_t i = 0; i < s.FunVal.size(); ++i)
        s.FunVal.data()[i] = 1.0 / (static_cast<double>(i) + 3);
    s.ValuesGiven = {true, true, false, false};
    s.X0.assign(static_cast<std::size_t>(side), 0.0);
    s.X1.assign(static_cast<std::size_t>(side), 0.0);
    return s;
}

void AddValues(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::string dir = std::filesystem::temp_directory_path().string();
    for (auto _ : state) {
        state.PauseTiming();
        Session s = grid(side);
        state.ResumeTiming();
        auto out = quorvel::addValues(s, 1, "1", dir);
        if (out.kind != quorvel::AddOutcome::Kind::Added) state.SkipWithError(out.message.c_str());
        benchmark::DoNotOptimize(s.FunVal.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(AddValues)->Arg(300)->Arg(1000)->Arg(3163)->Unit(benchmark::kMillisecond);

void DeleteValue(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Session s = grid(side);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvel::deleteValue(s, 0, 0));
        s.Points[0] = side - 1; // the same table again, every time
    }
}
BENCHMARK(DeleteValue)->Arg(1000)->Arg(3163)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
