#include "results/Evaluate.h"

#include <array>
#include <cstdint>

#include "convert/Convert.h"

namespace quorvel {

namespace {

// The four Horner levels. Each inner level is computed afresh for every exponent of the level
// around it and every step multiplies before it adds, so the result does not depend on caching.
struct Horner {
    const Table4& coef;
    std::array<std::int32_t, 4> degree;
    std::array<double, 4> u;

    double EvalAxis0(std::int32_t p1, std::int32_t p2, std::int32_t p3) const {
        double s0 = 0;
        for (std::int32_t p0 = degree[0]; p0 >= 0; --p0)
            s0 = s0 * u[0] + coef(p0, p1, p2, p3);
        return s0;
    }
    double EvalAxis1(std::int32_t p2, std::int32_t p3) const {
        double s1 = 0;
        for (std::int32_t p1 = degree[1]; p1 >= 0; --p1)
            s1 = s1 * u[1] + EvalAxis0(p1, p2, p3);
        return s1;
    }
    double EvalAxis2(std::int32_t p3) const {
        double s2 = 0;
        for (std::int32_t p2 = degree[2]; p2 >= 0; --p2)
            s2 = s2 * u[2] + EvalAxis1(p2, p3);
        return s2;
    }
    double EvalAxis3() const {
        double s3 = 0;
        for (std::int32_t p3 = degree[3]; p3 >= 0; --p3)
            s3 = s3 * u[3] + EvalAxis2(p3);
        return s3;
    }
};

} // namespace

void Evaluate(Session& session) {
    if (!session.ResultsReady) return;
    Horner h{session.Coef, {}, {}};
    for (int k = 0; k < MaxVars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        h.degree[idx] = k <= session.LastVar ? session.Degree[idx] : 0;
        h.u[idx] = session.EvalOffset[idx];
        // Results always match their table; a mismatch would read outside it, so nothing is done.
        if (h.degree[idx] < 0 || h.degree[idx] > session.Coef.upper(k)) return;
    }
    session.EvalResult = h.EvalAxis3();
}

Status SetEvalPoint(Session& session, const std::vector<std::string>& texts) {
    const int n = session.LastVar;
    if (n < 0 || n >= MaxVars || texts.size() != static_cast<std::size_t>(n) + 1)
        return Status::failure("The point needs exactly " + integerText(n + 1) + " coordinate" +
                               (n == 0 ? "" : "s") + ", one for each variable.");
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
