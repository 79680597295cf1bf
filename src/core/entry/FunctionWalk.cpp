/*
 * Steps through grid points, reads typed indices, and loads or stores function values at a point.
 * Here points[k] is the last valid index of variable k, not a count, so an index runs from 0 to
 * points[k] inclusive. Typed starting sets are range-checked before they are rounded, and table
 * access is bounds-checked first.
 */
#include "entry/FunctionWalk.h"

#include <cmath>

#include "convert/Convert.h"

namespace quorvel {

namespace {

std::size_t at(int k) {
    return static_cast<std::size_t>(k);
}

bool insideTable(const Table4& t, const GridPoint& p) {
    for (int j = 0; j < 4; ++j)
        if (p[at(j)] < 0 || p[at(j)] > t.upper(j)) return false;
    return true;
}

} // namespace

void nextPoint(GridPoint& point, const PerVar<std::int32_t>& points, int lastVar) {
    if (lastVar < 0 || lastVar >= MaxVars) return;
    point[at(lastVar)] += 1;
    // With points {2, 3} and lastVar 1, (0, 3) becomes (0, 4) and then (1, 0). From (2, 3) the
    // carry leaves variable 0 at 3, which also wraps, giving (0, 0).
    for (int k = lastVar; k >= 0; --k) {
        if (point[at(k)] > points[at(k)]) {
            point[at(k)] = 0;
            if (k > 0) point[at(k - 1)] += 1;
        }
    }
}

void previousPoint(GridPoint& point, const PerVar<std::int32_t>& points, int lastVar) {
    if (lastVar < 0 || lastVar >= MaxVars) return;
    point[at(lastVar)] -= 1;
    // The borrow mirrors the carry: (1, 0) becomes (1, -1) and then (0, 3).
    for (int k = lastVar; k >= 0; --k) {
        if (point[at(k)] < 0) {
            point[at(k)] = points[at(k)];
            if (k > 0) point[at(k - 1)] -= 1;
        }
    }
}

std::int32_t stepIndex(std::int32_t index, std::int32_t lastIndex, int delta) {
    // Widened to 64 bits so that adding delta cannot overflow at the ends of the 32-bit range.
    std::int64_t next = static_cast<std::int64_t>(index) + delta;
    if (next > lastIndex) return 0;
    if (next < 0) return lastIndex;
    return static_cast<std::int32_t>(next);
}

std::int32_t indexOf(std::string_view text) {
    return roundToInt32Saturated(readLeadingNumber(text));
}

bool indexInRange(std::string_view text, std::int32_t lastIndex) {
    LeadingNumber r = readLeadingNumberChecked(text);
    // The limits apply to the unrounded reading: with lastIndex 4, a reading of 4.3 is refused
    // although it would round to 4.
    return !r.outOfRange && r.value >= 0 && r.value <= lastIndex;
}

std::optional<StartSetAnswer> parseStartSet(std::string_view answer, const PerVar<std::int32_t>& points,
                                            int lastVar) {
    StartSetAnswer out;
    std::size_t from = 0;
    while (true) {
        std::size_t comma = answer.find(',', from);
        out.pieces.emplace_back(answer.substr(from, comma == std::string_view::npos ? comma : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // Pieces beyond lastVar are accepted unchecked; they stay in pieces but do not reach point.
    if (lastVar < 0 || lastVar >= MaxVars || out.pieces.size() < at(lastVar) + 1) return std::nullopt;
    for (int k = 0; k <= lastVar; ++k) {
        if (!indexInRange(out.pieces[at(k)], points[at(k)])) return std::nullopt;
        out.point[at(k)] = indexOf(out.pieces[at(k)]);
    }
    return out;
}

double funValAt(const Session& session, const GridPoint& point) {
    return insideTable(session.FunVal, point) ? session.FunVal.at(point) : 0.0;
}

void storeFunVal(Session& session, const GridPoint& point, double value) {
    if (insideTable(session.FunVal, point)) session.FunVal.at(point) = value;
}

GridPoint currentPoint(const Session& session) {
    return {session.FunIndex[0], session.FunIndex[1], session.FunIndex[2], session.FunIndex[3]};
}

Status regenerateUntypedValues(Session& session) {
    for (int k = 0; k <= session.LastVar && k < MaxVars; ++k) {
        if (session.ValuesGiven[at(k)]) continue;
        if (!session.ResizeVarValues(k))
            return Status::failure("There is not enough memory for the values of the variables.");
        const std::int32_t m = session.Points[at(k)];
        for (std::int32_t i = 0; i <= m; ++i) {
            // Multiplying by i, rather than adding Step repeatedly, keeps rounding errors from
            // building up. VarXValue is set before SetVarX, which is passed only the indices.
            session.VarXValue = static_cast<double>(i) * session.Step[at(k)] + session.LowerLimit[at(k)];
            session.SetVarX(k, i);
        }
    }
    return Status::success();
}

} // namespace quorvel
