/*
 * Evaluates the fitted polynomial at a point the user types in, and supplies the evaluation that
 * the plots share. SetEvalPoint stores the point and its offsets from the centers without
 * evaluating; Evaluate then reads those offsets and stores the result, so it has to be called
 * afterwards.
 */
#include "results/Evaluate.h"

#include <array>
#include <cstdint>

#include "convert/Convert.h"

namespace quorvel {

double PolynomialAt(const Table4& coef, const PerVar<std::int32_t>& degree, const PerVar<double>& offset) {
    // For a single variable with coefficients 1, 2, 3 and offset 2, the innermost loop forms 3,
    // then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17. Regrouping the steps could change the rounding and
    // so the last digits.
    double s3 = 0;
    for (std::int32_t p3 = degree[3]; p3 >= 0; --p3) {
        double s2 = 0;
        for (std::int32_t p2 = degree[2]; p2 >= 0; --p2) {
            double s1 = 0;
            for (std::int32_t p1 = degree[1]; p1 >= 0; --p1) {
                double s0 = 0;
                for (std::int32_t p0 = degree[0]; p0 >= 0; --p0)
                    s0 = s0 * offset[0] + coef(p0, p1, p2, p3);
                s1 = s1 * offset[1] + s0;
            }
            s2 = s2 * offset[2] + s1;
        }
        s3 = s3 * offset[3] + s2;
    }
    return s3;
}

void Evaluate(Session& session) {
    if (!session.ResultsReady) return;
    PerVar<std::int32_t> degree{};
    PerVar<double> offset{};
    for (int k = 0; k < MaxVars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        degree[idx] = k <= session.LastVar ? session.Degree[idx] : 0;
        offset[idx] = session.EvalOffset[idx];
        // Results always match their table; a mismatch would read outside it, so nothing is done.
        if (degree[idx] < 0 || degree[idx] > session.Coef.upper(k)) return;
    }
    session.EvalResult = PolynomialAt(session.Coef, degree, offset);
}

Status SetEvalPoint(Session& session, const std::vector<std::string>& texts) {
    const int n = session.LastVar;
    // The range of n is tested before it is used as a size; LastVar 1 needs two texts.
    if (n < 0 || n >= MaxVars || texts.size() != static_cast<std::size_t>(n) + 1)
        return Status::failure("The point needs exactly " + integerText(n + 1) + " coordinate" +
                               (n == 0 ? "" : "s") + ", one for each variable.");
    // Coordinates are gathered here first, so a refusal halfway through leaves the session's point
    // untouched.
    std::array<double, MaxVars> point{};
    for (int k = 0; k <= n; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        const LeadingNumber read = readLeadingNumberChecked(texts[idx]);
        if (read.outOfRange) {
            const std::string name = idx < session.VarName.size() ? session.VarName[idx] : integerText(k + 1);
            return Status::failure("The value of " + name + " is too large to evaluate.");
        }
        point[idx] = read.value;
    }
    for (int k = 0; k <= n; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        session.EvalPoint[idx] = point[idx];
        session.EvalOffset[idx] = point[idx] - session.Center[idx];
    }
    return Status::success();
}

} // namespace quorvel
