#pragma once
// The main of a benchmark that takes --fit_threads=N: the fit's thread count is set from it, and
// the remaining arguments go to Google Benchmark. Register the benchmarks before calling it.

#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "fit/Compute.h"

inline int runWithFitThreads(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fit_threads=", 14) == 0)
            quorvel::setFitThreads(std::atoi(argv[i] + 14));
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
