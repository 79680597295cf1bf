// Time of writing the fitted polynomial out, per language, for coefficient tables from the
// largest grids' degrees up. The export reads only the coefficients, so the grid's size plays
// no part: only the number of coefficients counts.

#include <cmath>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "codegen/CodeExport.h"
#include "model/Session.h"

namespace {

using namespace quorvel;

struct Case {
    const char* name;
    int vars;
    int degree; // per variable
};

const Case cases[] = {
    {"4vars_deg5", 4, 5},    // 1,296 coefficients
    {"4vars_deg8", 4, 8},    // 6,561: the 4 x 60 grid of bench_fit
    {"4vars_deg15", 4, 15},  // 65,536
    {"2vars_deg300", 2, 300} // 90,601
};

Session makeResults(const Case& c) {
    Session s;
    s.startUp();
    s.LastVar = c.vars - 1;
    s.ResetVariableArrays();
    std::int32_t up[4] = {0, 0, 0, 0};
    for (int k = 0; k < c.vars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        s.VarName.push_back("x" + std::to_string(k));
        s.Degree[idx] = c.degree;
        s.LowerLimit[idx] = -1;
        s.UpperLimit[idx] = 1;
        s.Center[idx] = 0.25;
        s.PowerBasis[idx] = true;
        up[k] = c.degree;
    }
    if (!s.Coef.recreate(up[0], up[1], up[2], up[3])) std::abort();
    for (std::size_t i = 0; i < s.Coef.size(); ++i)
        s.Coef.data()[i] = std::sin(static_cast<double>(i) + 0.5) / static_cast<double>(i + 1);
    s.ResultsReady = true;
    return s;
}

void exportCase(benchmark::State& state, const Case& c, ExportLanguage language) {
    const Session s = makeResults(c);
    ExportRequest request;
    request.language = language;
    request.problemFile = "bench.qvp";
    request.date = "2026-12-18 00:00:00";
    std::size_t bytes = 0;
    for (auto _ : state) {
        ExportResult r = exportPolynomial(s, request);
        bytes = r.text.size();
        benchmark::DoNotOptimize(r.text.data());
    }
    state.counters["coefficients"] = static_cast<double>(s.Coef.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

const int registered = [] {
    for (const Case& c : cases)
        for (ExportLanguage l : exportLanguages())
            benchmark::RegisterBenchmark(("Export/" + std::string(languageKey(l)) + "/" + c.name).c_str(),
                                         [c, l](benchmark::State& st) { exportCase(st, c, l); })
                ->Unit(benchmark::kMillisecond);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
