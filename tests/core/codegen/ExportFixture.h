#pragma once
// Sessions with results for the export tests: fitted examples and random coefficient tables.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../results/ResultsFixture.h"
#include "codegen/CodeExport.h"
#include "fit/Compute.h"
#include "results/Evaluate.h"

namespace quorvel::testing {

// The session fitted the way the compute command fits it.
inline Session fitted(Session s) {
    s.ResultsReady = Compute(s, s.Spaced) == FitOutcome::Ready;
    return s;
}

// One variable x on the values 0, 1, 2 with center 1 and degree 1, values 1, 2, 4: the fit
// gives 7/3 + 1.5 (x - 1).
inline Session sevenThirds() {
    Session s = makeSession({{"x", 1, 2, 0, 2, 1}});
    s.FunVal(0, 0, 0, 0) = 1;
    s.FunVal(1, 0, 0, 0) = 2;
    s.FunVal(2, 0, 0, 0) = 4;
    return fitted(s);
}

inline std::string exported(const Session& s, ExportLanguage language, const std::string& output = "",
                            const std::string& problem = "/data/heat.qvp") {
    ExportRequest r;
    r.language = language;
    r.problemFile = problem;
    r.outputFile = output;
    r.date = "2026-12-18 19:30:00";
    ExportResult result = exportPolynomial(s, r);
    return result.status.ok() ? result.text : "REFUSED: " + result.status.message();
}

// A session with results for n variables: random degrees, centers, limits and coefficients (some
// exactly 0 or -0), in powers or with the sine/cosine flag of the problem file.
inline Session randomResults(int n, bool powerBasis, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const std::vector<std::string> names{
        "x",   "wind speed", "for",
        "X",   "u0",         "2nd",
        "t_1", "coef",       "the wind speed at ten metres above the ground, in m/s"};
    std::vector<VarSpec> vars;
    for (int k = 0; k < n; ++k) {
        VarSpec v;
        v.name = names[(seed + static_cast<std::uint32_t>(k) * 3) % names.size()];
        // Long names that cut to the same identifier, and statements that need continuing.
        if (n == 4) v.name = "the wind speed at ten metres above the ground " + v.name;
        v.degree = static_cast<std::int32_t>(rng() % (n == 4 ? 4 : 6));
        v.points = v.degree + 2;
        const int kind = static_cast<int>(rng() % 4);
        v.center = kind == 0 ? 0.0 : kind == 1 ? -0.0 : uniform(-3, 3);
        v.lower = v.center - uniform(0.1, 4);
        v.upper = v.center + uniform(0.1, 4);
        vars.push_back(v);
    }
    // Names must differ within a problem, as the panel requires.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < k; ++j)
            if (vars[static_cast<std::size_t>(k)].name == vars[static_cast<std::size_t>(j)].name)
                vars[static_cast<std::size_t>(k)].name += std::to_string(k);
    Session s = makeSession(vars);
    for (int k = 0; k < n; ++k)
        s.PowerBasis[static_cast<std::size_t>(k)] = powerBasis || k % 2 == 1;
    if (!powerBasis) s.PowerBasis[0] = false;
    for (std::size_t i = 0; i < s.Coef.size(); ++i) {
        const int kind = static_cast<int>(rng() % 10);
        double c = uniform(-1, 1) * std::pow(10.0, uniform(-6, 6));
        if (kind == 0) c = 0.0;
        if (kind == 1) c = -0.0;
        if (kind == 2) c = std::round(c);
        s.Coef.data()[i] = c;
    }
    s.CorrCoef = uniform(0, 1);
    s.StdError = uniform(0, 1);
    s.SumSqResid = uniform(0, 10);
    s.AvgFunGiven = uniform(-5, 5);
    s.AvgFunEst = s.AvgFunGiven;
    s.ResultsReady = true;
    return s;
}

// What the program's Evaluate gives at a point (one coordinate per variable).
inline double evaluated(const Session& results, const std::vector<double>& point) {
    Session s = results;
    for (std::size_t k = 0; k < point.size(); ++k) {
        s.EvalPoint[k] = point[k];
        s.EvalOffset[k] = point[k] - s.Center[k];
    }
    Evaluate(s);
    return s.EvalResult;
}

} // namespace quorvel::testing
