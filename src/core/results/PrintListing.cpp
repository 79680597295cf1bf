/*
 * Builds the printout as a list of text lines and writes it nowhere itself. PrintListing joins the
 * variable blocks, the report when results are ready and the data listing, in that order.
 * PrintData walks the grid with variable 0 innermost and fetches its texts through helpers that
 * give an empty name or a 0 where a table is too short. Points holds intervals, so a count of n
 * stands for n + 1 values.
 */
#include "results/PrintListing.h"

#include <array>
#include <cstdint>

#include "convert/Convert.h"
#include "results/Report.h"

namespace quorvel {

namespace {

constexpr std::size_t FunctionColumn = 40;
constexpr std::size_t PointPadding = 70;

// A variable past LastVar counts as 0 intervals, so its loop in PrintData still runs once, at
// index 0, and prints no heading.
std::int32_t listedPoints(const Session& s, int k) {
    if (k > s.LastVar) return 0;
    return s.Points[static_cast<std::size_t>(k)];
}

const std::string& nameOf(const Session& s, int k) {
    static const std::string none;
    const auto idx = static_cast<std::size_t>(k);
    return idx < s.VarName.size() ? s.VarName[idx] : none;
}

std::string valueText(const Session& s, int k, std::int32_t i) {
    const std::vector<double>& v = s.values(k);
    const double x = static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0.0;
    return generalNumberText(x);
}

// An index past the table's upper bound in even one dimension gives 0 without touching the table.
double functionValue(const Session& s, const std::array<std::int32_t, 4>& i) {
    for (int k = 0; k < 4; ++k)
        if (i[static_cast<std::size_t>(k)] > s.FunVal.upper(k)) return 0;
    return s.FunVal.at(i);
}

} // namespace

std::vector<std::string> VariableBlocks(const Session& session) {
    std::vector<std::string> lines;
    for (int k = 0; k <= session.LastVar && k < MaxVars; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        lines.emplace_back();
        lines.push_back("           VARIABLE: " + nameOf(session, k));
        lines.push_back("             DEGREE:" + printForm(session.Degree[idx]));
        // The 1 is added in double, so the largest 32-bit count cannot overflow.
        lines.push_back("        # OF POINTS:" + printForm(static_cast<double>(session.Points[idx]) + 1));
        lines.push_back("           INTERVAL: [" + printForm(session.LowerLimit[idx]) + "," +
                        printForm(session.UpperLimit[idx]) + "]");
        lines.push_back("CENTER OF EXPANSION:" + printForm(session.Center[idx]));
    }
    return lines;
}

std::vector<std::string> PrintData(const Session& session) {
    std::vector<std::string> lines = {"", "DATA:", ""};
    const std::int32_t n0 = listedPoints(session, 0), n1 = listedPoints(session, 1);
    const std::int32_t n2 = listedPoints(session, 2), n3 = listedPoints(session, 3);
    for (std::int32_t i3 = 0; i3 <= n3; ++i3) {
        if (n3 != 0) lines.push_back(nameOf(session, 3) + "=" + valueText(session, 3, i3));
        for (std::int32_t i2 = 0; i2 <= n2; ++i2) {
            if (n2 != 0) lines.push_back(" " + nameOf(session, 2) + "=" + valueText(session, 2, i2));
            for (std::int32_t i1 = 0; i1 <= n1; ++i1) {
                if (n1 != 0) lines.push_back("  " + nameOf(session, 1) + "=" + valueText(session, 1, i1));
                for (std::int32_t i0 = 0; i0 <= n0; ++i0) {
                    std::string line = "   " + nameOf(session, 0) + "=" + valueText(session, 0, i0);
                    // The padding makes even a short line reach past column 40: "   X=1" grows
                    // from 6 to 76 characters.
                    line.append(PointPadding, ' ');
                    const std::string value =
                        "FUNCTION=" + generalNumberText(functionValue(session, {i0, i1, i2, i3}));
                    const std::size_t start = FunctionColumn - 1;
                    const std::size_t room = line.size() - start;
                    // Overwrites in place, so the line keeps its length: 76 characters leave room
                    // for 37 from index 39 on. A longer text is cut, and a name and value reaching
                    // past column 39 lose their tail.
                    line.replace(start, value.size() < room ? value.size() : room, value, 0, room);
                    lines.push_back(std::move(line));
                }
                // The blank lines nest: one after each run of variable 0, one more after each
                // value of variable 2 and another after each value of variable 3, so the listing
                // ends with three.
                lines.emplace_back();
            }
            lines.emplace_back();
        }
        lines.emplace_back();
    }
    return lines;
}

std::vector<std::string> PrintListing(const Session& session) {
    std::vector<std::string> lines = VariableBlocks(session);
    if (session.ResultsReady) {
        std::vector<std::string> report = PrintResults(session);
        lines.insert(lines.end(), report.begin(), report.end());
    }
    std::vector<std::string> data = PrintData(session);
    lines.insert(lines.end(), data.begin(), data.end());
    return lines;
}

} // namespace quorvel
