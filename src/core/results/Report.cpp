#include "results/Report.h"

#include <array>
#include <cstdint>

#include "convert/Convert.h"

namespace quorvel {

namespace {

constexpr int TermColumn = 25;
constexpr std::size_t LinePadding = 255;

// Degree of variable k as the report's loops use it: variables beyond LastVar run once.
std::int32_t reportDegree(const Session& s, int k) {
    if (k > s.LastVar) return 0;
    return s.Degree[static_cast<std::size_t>(k)];
}

// The center part of a factor: "-c)" for a positive center, "+|c|)" for a negative one.
void appendCenterPart(std::string& term, double center) {
    if (center > 0) {
        term += '-';
        term += generalNumberText(center);
        term += ')';
    } else if (center < 0) {
        std::string text = generalNumberText(center);
        if (!text.empty() && text.front() == '-') text.erase(0, 1);
        term += '+';
        term += text;
        term += ')';
    }
}

void appendPowerFactor(std::string& term, const std::string& name, double center, std::int32_t p) {
    term += '*';
    if (center != 0) term += '(';
    term += name;
    appendCenterPart(term, center);
    if (p > 1) {
        term += '^';
        term += integerText(p);
    }
}

// The factor of a variable kept in the sine/cosine basis 1, sin(u), cos(u), sin(2u), ...; its
// closing parentheses are only complete when the second basis flag is set.
void appendTrigFactor(std::string& term, const std::string& name, double center, std::int32_t p,
                      bool closed) {
    term += '*';
    term += (p % 2 == 0) ? "cos(" : "sin(";
    if (p >= 3) {
        term += integerText((static_cast<std::int64_t>(p) + 1) / 2);
        term += '*';
        if (center != 0) term += '(';
    }
    term += name;
    appendCenterPart(term, center);
    if (closed && center == 0) term += ')';
    if (closed && center != 0 && p > 2) term += ')';
}

double coefficientAt(const Session& s, const std::array<std::int32_t, 4>& p) {
    for (int k = 0; k < 4; ++k)
        if (p[static_cast<std::size_t>(k)] < 0 || p[static_cast<std::size_t>(k)] > s.Coef.upper(k)) return 0;
    return s.Coef.at(p);
}

std::vector<std::string> reportLines(const Session& s, bool printed) {
    std::vector<std::string> lines;
    lines.push_back("              CORRELATION COEFFICIENT=" + generalNumberText(s.CorrCoef));
    lines.push_back("STANDARD ERROR OF ESTIMATE (UNBIASED)=" + generalNumberText(s.StdError));
    lines.push_back("                    SUM (RESIDUALS)^2=" + generalNumberText(s.SumSqResid));
    lines.push_back("           AVERAGE OF FUNCTION(GIVEN)=" + generalNumberText(s.AvgFunGiven));
    lines.push_back("       AVERAGE OF FUNCTION(ESTIMATED)=" + generalNumberText(s.AvgFunEst));
    lines.emplace_back();
    lines.emplace_back("COEFFICIENTS:");
    if (printed) lines.emplace_back();

    const std::int32_t d0 = reportDegree(s, 0), d1 = reportDegree(s, 1);
    const std::int32_t d2 = reportDegree(s, 2), d3 = reportDegree(s, 3);
    for (std::int32_t p3 = 0; p3 <= d3; ++p3) {
        for (std::int32_t p2 = 0; p2 <= d2; ++p2) {
            for (std::int32_t p1 = 0; p1 <= d1; ++p1) {
                for (std::int32_t p0 = 0; p0 <= d0; ++p0)
                    lines.push_back(FormatCoefLine(s, p0, p1, p2, p3));
                lines.emplace_back();
            }
            lines.emplace_back();
        }
        lines.emplace_back();
    }
    return lines;
}

} // namespace

std::vector<std::string> ListResults(const Session& session) {
    return reportLines(session, false);
}

std::vector<std::string> PrintResults(const Session& session) {
    return reportLines(session, true);
}

std::string FormatCoefLine(const Session& session, int p0, int p1, int p2, int p3) {
    const std::array<std::int32_t, 4> p{p0, p1, p2, p3};
    std::string term;
    for (int k = 0; k <= session.LastVar && k < MaxVars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        if (p[idx] == 0) continue;
        const std::string& name = idx < session.VarName.size() ? session.VarName[idx] : std::string();
        if (session.PowerBasis[idx])
            appendPowerFactor(term, name, session.Center[idx], p[idx]);
        else
            appendTrigFactor(term, name, session.Center[idx], p[idx], session.TrigBasis[idx]);
    }

    std::string line = generalNumberText(coefficientAt(session, p));
    line.append(LinePadding, ' ');
    const std::size_t start = TermColumn - 1;
    const std::size_t room = line.size() - start;
    line.replace(start, term.size() < room ? term.size() : room, term, 0, room);
    return line;
}

} // namespace quorvel
