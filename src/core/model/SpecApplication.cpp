#include "model/SpecApplication.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "convert/Convert.h"
#include "model/Limits.h"
#include "parallel/ThreadPool.h"

namespace quorvel {

namespace {

// A field's text as a message quotes it; a long text is cut short.
std::string quoted(const std::string& text) {
    // The limit applies to the quoted text alone: 31 characters become the first 30 and three
    // dots.
    constexpr std::size_t Longest = 30;
    return "\"" + (text.size() > Longest ? text.substr(0, Longest) + "..." : text) + "\"";
}

} // namespace

std::string namedVariable(const Session& s, int k) {
    // VarName may hold fewer names than there are variables, so its size is tested before the
    // element is read.
    auto idx = static_cast<std::size_t>(k);
    if (idx < s.VarName.size() && !s.VarName[idx].empty())
        return "variable " + integerText(k + 1) + " (" + s.VarName[idx] + ")";
    return "variable " + integerText(k + 1);
}

PerVar<bool> spacedChecks(const PanelSnapshot& panel) {
    PerVar<bool> checks{};
    for (std::size_t k = 0; k < checks.size(); ++k)
        checks[k] = panel.vars[k].spacedChecked;
    return checks;
}

Status ApplySpecs(Session& session, const PanelSnapshot& panel) {
    // LastVar must not exceed 3 here, since it indexes the four-slot arrays below without a
    // further bound.
    const int n = session.LastVar;

    // Everything is read and checked first, so that a refusal changes nothing.
    struct Read {
        double lower, upper, center;
        std::int32_t degree, points;
    };
    PerVar<Read> read{};
    std::int64_t grid = 1;
    for (int k = 0; k <= n; ++k) {
        const VariablePanel& v = panel.vars[static_cast<std::size_t>(k)];
        LeadingNumber lower = readLeadingNumberChecked(v.lowerText);
        LeadingNumber upper = readLeadingNumberChecked(v.upperText);
        LeadingNumber degree = readLeadingNumberChecked(v.degreeText);
        LeadingNumber count = readLeadingNumberChecked(v.pointsText);
        const std::string who = namedVariable(session, k);
        // Every refusal names the panel's field, the variable and the text as it stands, since
        // a command from the menu reads a field that may never have been checked.
        auto field = [&](const char* label, const std::string& text) {
            return std::string("The \"") + label + "\" of " + who + " holds " + quoted(text);
        };
        if (lower.outOfRange)
            return Status::failure(field("Lower limit", v.lowerText) + ", which is too large a number.");
        if (upper.outOfRange)
            return Status::failure(field("Upper limit", v.upperText) + ", which is too large a number.");
        // Points is the number of intervals, one less than the values: "5" gives 4. A half rounds
        // to even, so "2.5" gives 1.5 and then 2 intervals, that is 3 values.
        std::optional<std::int32_t> points = count.outOfRange ? std::nullopt : roundToInt32(count.value - 1);
        if (!points || *points > std::numeric_limits<std::int32_t>::max() - 1)
            return Status::failure(field("# of values", v.pointsText) +
                                   ", which is too large a number of values.");
        // At least one interval is needed, because Step is later divided by Points.
        if (*points < 1)
            return Status::failure(field("# of values", v.pointsText) + ", which reads as " +
                                   generalNumberText(count.value) + ": a variable needs at least 2 values.");
        std::optional<std::int32_t> deg = degree.outOfRange ? std::nullopt : roundToInt32(degree.value);
        // Only the range is checked here; a negative degree passes into the session and is refused
        // by refreshTablesAfterApply.
        if (!deg)
            return Status::failure(field("Desired degree", v.degreeText) + ", which is too large a degree.");
        Read& r = read[static_cast<std::size_t>(k)];
        r.lower = lower.value;
        r.upper = upper.value;
        r.degree = *deg;
        r.points = *points;
        // A lone "*" stands for the midpoint of the limits: -5 and 5 give 0. It must match
        // exactly, as other texts go through the number reading.
        if (v.centerText == "*") {
            r.center = (r.upper + r.lower) / 2;
        } else {
            LeadingNumber c = readLeadingNumberChecked(v.centerText);
            if (c.outOfRange)
                return Status::failure(field("Center of expansion", v.centerText) +
                                       ", which is too large a number.");
            r.center = c.value;
        }
        // The 64-bit product cannot overflow: grid is at most MaxGridPoints from the previous
        // round, and the new factor fits in 32 bits. Testing in each round keeps it so and lets
        // the message name the variable that crossed the limit.
        grid *= static_cast<std::int64_t>(*points) + 1;
        if (grid > std::numeric_limits<std::int32_t>::max())
            return Status::failure("The problem is too large: the number of grid points does not fit "
                                   "in 32 bits once the \"# of values\" of " +
                                   who + " is counted.");
        if (grid > MaxGridPoints)
            return Status::failure("The problem is too large to fit in memory once the \"# of values\" of " +
                                   who + " is counted: reduce the number of values.");
    }

    for (int k = 0; k <= n; ++k) {
        auto idx = static_cast<std::size_t>(k);
        const Read& r = read[idx];
        session.LowerLimit[idx] = r.lower;
        session.UpperLimit[idx] = r.upper;
        session.Degree[idx] = r.degree;
        session.Points[idx] = r.points;
        session.Center[idx] = r.center;
        session.PowerBasis[idx] = true;
        session.TrigBasis[idx] = false;
        session.Spaced[idx] = panel.vars[idx].spacedChecked;
    }
    // Needs Degree and Points of the variables in use, hence its place after the loop; the checks
    // above ensure that NumData fits in 32 bits.
    session.SyncAxisCounts();
    for (int k = 0; k <= n; ++k) {
        auto idx = static_cast<std::size_t>(k);
        // Limits -5 and 5 with 5 values give 10 / 4 = 2.5, and so the values -5, -2.5, 0, 2.5 and
        // 5.
        session.Step[idx] = (session.UpperLimit[idx] - session.LowerLimit[idx]) / session.Points[idx];
    }
    if (!FillSpacedValues(session, spacedChecks(panel)))
        return Status::failure("There is not enough memory for the values of the variables.");
    return Status::success();
}

bool FillSpacedValues(Session& session, const PerVar<bool>& spacedChecked, parallel::ThreadPool* pool,
                      PerVar<bool>* finite) {
    const int n = session.LastVar;
    if (finite != nullptr) finite->fill(false);
    for (int k = 0; k <= n; ++k) {
        auto idx = static_cast<std::size_t>(k);
        if (!spacedChecked[idx]) continue;
        if (!session.ResizeVarValues(k)) return false;
        const std::int32_t m = session.Points[idx];
        // Written straight into the array, which is sized just above (a call per value costs more
        // than the fit on a long variable); the transfer cell ends as SetVarX would leave it.
        std::vector<double>& x = session.values(k);
        const double step = session.Step[idx], lower = session.LowerLimit[idx];
        // Whether the values written are all finite numbers is seen as they are written, a few
        // thousand at a time while they are in the nearest cache. Each loop stays simple (the mark
        // a double chosen, not a flag and-ed), so that both run in vector registers.
        auto fill = [&x, step, lower](std::int32_t begin, std::int32_t end) {
            double* const out = x.data();
            const double by = step, from = lower; // locals, which no store to out can change
            double notFinite = 0;
            for (std::int32_t b = begin; b < end;) {
                const std::int32_t e = end - b < 4096 ? end : b + 4096;
                for (std::int32_t i = b; i < e; ++i)
                    out[i] = static_cast<double>(i) * by + from;
                for (std::int32_t i = b; i < e; ++i)
                    notFinite = std::fabs(out[i]) <= std::numeric_limits<double>::max() ? notFinite : 1.0;
                b = e;
            }
            return notFinite == 0;
        };
        const std::int32_t count = m >= 0 ? m + 1 : 0;
        constexpr std::int32_t Chunk = 1 << 16;
        bool allFinite = true;
        if (pool != nullptr && pool->size() > 1 && count > 4 * Chunk) {
            const auto chunks = static_cast<std::size_t>((count + Chunk - 1) / Chunk);
            std::vector<char> chunkFinite(chunks, 1);
            pool->parallelFor(chunks, [&](std::size_t c, int) {
                const auto begin = static_cast<std::int32_t>(c) * Chunk;
                chunkFinite[c] = fill(begin, count - begin < Chunk ? count : begin + Chunk) ? 1 : 0;
            });
            allFinite = std::find(chunkFinite.begin(), chunkFinite.end(), 0) == chunkFinite.end();
        } else {
            allFinite = fill(0, count);
        }
        if (finite != nullptr) (*finite)[idx] = allFinite;
        if (m >= 0) session.VarXValue = x[static_cast<std::size_t>(m)];
    }
    return true;
}

} // namespace quorvel
