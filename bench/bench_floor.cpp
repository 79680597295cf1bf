// The floor of the fit's fixed-order sums: five independent chains of additions over N doubles in
// one loop, each addition waiting for the one before it in its chain, as the statistics' sums do.
// However many threads the fit has, these chains run one addition after another, so no fit of N
// points can take less than this (bench/README.md).

#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// With `prefetch`, each cache line is asked for 8 KB ahead: on this machine the hardware alone
// does not keep one core's stream fed, and the loop then waits on memory, not on its additions.
template <bool Prefetch> void chains(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 1.0 + 1e-9 * static_cast<double>(i % 1000);
    for (auto _ : state) {
        double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (Prefetch && i % 8 == 0) __builtin_prefetch(x.data() + i + 1024);
            const double v = x[i], d = v - 0.5, e = v - 1.5;
            a0 = a0 + v;
            a1 = a1 + v * v;
            a2 = a2 + d * d;
            a3 = a3 + e * e;
            a4 = a4 + d * e;
        }
        benchmark::DoNotOptimize(a0 + a1 + a2 + a3 + a4);
    }
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FiveChains(benchmark::State& state) {
    chains<true>(state);
}
void FiveChainsNoPrefetch(benchmark::State& state) {
    chains<false>(state);
}

// The case sizes of bench_fit, smallest first.
#define QUORVEL_CASE_SIZES                                                                                   \
    Arg(810'000)                                                                                             \
        ->Arg(4'000'000)                                                                                     \
        ->Arg(8'000'000)                                                                                     \
        ->Arg(10'000'000)                                                                                    \
        ->Arg(12'960'000)                                                                                    \
        ->Unit(benchmark::kMillisecond)
BENCHMARK(FiveChains)->QUORVEL_CASE_SIZES->UseRealTime();
BENCHMARK(FiveChainsNoPrefetch)->QUORVEL_CASE_SIZES->UseRealTime();

} // namespace

BENCHMARK_MAIN();
