/*
 * Keeps the coefficient and function-value tables in step with the degree and count fields of the
 * panel. Gaining the focus stores the number a field stands for; losing it reads the text again,
 * and a different number re-creates the table, so enterDegree or enterPoints has to run before its
 * leave counterpart. Re-creations go through one helper that checks the size before it allocates.
 * refreshTablesAfterApply does the same work for commands started with the focus still in a field:
 * it compares table shapes instead of focus values and expects Degree and Points to be set
 * already.
 */
#include "model/PanelActions.h"

#include <array>

#include "convert/Convert.h"
#include "model/Limits.h"
#include "model/PanelRules.h"
#include "model/SpecApplication.h"

namespace quorvel {

namespace {

using Bounds = std::array<std::int32_t, 4>;

// LastVar is an index, so with two variables k may be 0 or 1; the test against MaxVars keeps k
// inside the four-slot arrays whatever LastVar holds.
bool inUse(const Session& s, int k) {
    return k >= 0 && k <= s.LastVar && k < MaxVars;
}

// Re-creates a table with the given upper bounds, or says why it cannot.
Status recreateTable(Table4& table, const Bounds& u, const char* what, const char* advice) {
    // A count text of "0" stands for -1 intervals, so negative bounds can arrive here; they get
    // their own message before a size is computed.
    for (std::int32_t b : u)
        if (b < 0) return Status::failure(std::string("The ") + what + " cannot have a negative size.");
    // A count of 0 is refused along with one above the limit. Axes 0..118 in all four dimensions
    // would make 119^4 = 200,533,921 elements, just over MaxGridPoints.
    std::size_t count = Table4::elementCount(u[0], u[1], u[2], u[3]);
    if (count == 0 || count > static_cast<std::size_t>(MaxGridPoints))
        return Status::failure(std::string("The ") + what + " would be too large for memory: " + advice);
    if (!table.recreate(u[0], u[1], u[2], u[3]))
        return Status::failure(std::string("There is not enough memory for the ") + what + ": " + advice);
    return Status::success();
}

Status recreateCoefWith(Session& s, const Bounds& degrees) {
    return recreateTable(s.Coef, degrees, "table of coefficients",
                         "reduce the \"Desired degree\" of the variables.");
}

Status recreateFunValWith(Session& s, const Bounds& counts) {
    return recreateTable(s.FunVal, counts, "table of function values",
                         "reduce the \"# of values\" of the variables.");
}

// Bounds of variables 0..lastVar from their field texts; variables beyond have bound 0.
template <typename Reading> Bounds boundsOf(const PerVar<std::string>& texts, int lastVar, Reading reading) {
    // The zero start matters: a variable beyond lastVar keeps bound 0, a single index, and so does
    // not enlarge the table.
    Bounds u{};
    for (int j = 0; j <= lastVar && j < MaxVars; ++j)
        u[static_cast<std::size_t>(j)] = reading(texts[static_cast<std::size_t>(j)]);
    return u;
}

Bounds sessionBounds(const PerVar<std::int32_t>& values, int lastVar) {
    Bounds u{};
    for (int j = 0; j <= lastVar && j < MaxVars; ++j)
        u[static_cast<std::size_t>(j)] = values[static_cast<std::size_t>(j)];
    return u;
}

} // namespace

void enterDegree(Session& session, std::string_view degreeText) {
    session.DegreeAtFocus = degreeOf(degreeText);
}

void enterPoints(Session& session, std::string_view pointsText) {
    session.PointsAtFocus = pointsOf(pointsText);
}

FieldAction leaveDegree(Session& session, int k, std::string_view degreeText) {
    FieldAction action;
    if (!inUse(session, k)) {
        action.status = Status::failure("There is no variable " + integerText(k + 1) + ".");
        return action;
    }
    const std::int32_t degree = degreeOf(degreeText);
    // Numbers are compared, not texts: going from "3" to "3.2" still gives degree 3 and keeps the
    // coefficients.
    if (degree != session.DegreeAtFocus) {
        // Only axis k of a copy is replaced, so a refused table leaves Degree(k) at its old value.
        Bounds u = sessionBounds(session.Degree, session.LastVar);
        u[static_cast<std::size_t>(k)] = degree;
        action.status = recreateCoefWith(session, u);
        if (!action.status) return action;
        action.changed = true;
    }
    session.Degree[static_cast<std::size_t>(k)] = degree;
    return action;
}

FieldAction leavePoints(Session& session, int k, const PerVar<std::string>& pointsTexts) {
    FieldAction action;
    if (!inUse(session, k)) {
        action.status = Status::failure("There is no variable " + integerText(k + 1) + ".");
        return action;
    }
    const auto idx = static_cast<std::size_t>(k);
    const std::int32_t points = pointsOf(pointsTexts[idx]);
    // Text "5" gives 4 intervals. When that equals the focus value, only Points(k) is written,
    // FunVal keeps its contents and the other count texts are not read.
    if (points == session.PointsAtFocus) {
        session.Points[idx] = points;
        return action;
    }
    // Refreshing Points(k) from its own text gives the value just read, so all are read alike.
    Bounds u = boundsOf(pointsTexts, session.LastVar, [](const std::string& t) { return pointsOf(t); });
    action.status = recreateFunValWith(session, u);
    if (!action.status) return action;
    // Stored only once the table exists, so that Points and FunVal change together or not at all.
    for (int j = 0; j <= session.LastVar && j < MaxVars; ++j)
        session.Points[static_cast<std::size_t>(j)] = u[static_cast<std::size_t>(j)];
    action.changed = true;
    return action;
}

Status recreateCoefFromDegrees(Session& session, const PerVar<std::string>& degreeTexts, int lastVar) {
    return recreateCoefWith(session,
                            boundsOf(degreeTexts, lastVar, [](const std::string& t) { return degreeOf(t); }));
}

Status recreateFunValFromCounts(Session& session, const PerVar<std::string>& pointsTexts, int lastVar) {
    // Unlike pointsOf, this reading does not subtract 1: "5" gives an axis 0..5, six indices for
    // five values.
    return recreateFunValWith(session, boundsOf(pointsTexts, lastVar, [](const std::string& t) {
                                  return roundToInt32Saturated(readLeadingNumber(t));
                              }));
}

Status recreateCoef(Session& session) {
    return recreateCoefWith(session, sessionBounds(session.Degree, session.LastVar));
}

Status recreateFunVal(Session& session) {
    return recreateFunValWith(session, sessionBounds(session.Points, session.LastVar));
}

FieldAction refreshTablesAfterApply(Session& session) {
    bool coefStale = false;
    bool funValStale = false;
    FieldAction action;
    // Unused axes are compared too, with an expected bound of 0, so a Coef left over from a
    // problem with more variables counts as stale.
    for (int k = 0; k < MaxVars; ++k) {
        const bool inUse = k <= session.LastVar;
        const auto idx = static_cast<std::size_t>(k);
        const std::int32_t degree = inUse ? session.Degree[idx] : 0;
        const std::int32_t points = inUse ? session.Points[idx] : 0;
        // A degree typed but never left has not been checked; it is refused here, for the user.
        if (degree < 0 && action.status)
            action.status =
                Status::failure("The \"Desired degree\" of " + namedVariable(session, k) + " is " +
                                integerText(degree) + ", but a degree cannot be negative.");
        coefStale |= session.Coef.upper(k) != degree;
        // The table made with the control sets has one index more than the values: that is kept.
        funValStale |= session.FunVal.upper(k) < points;
    }
    // Returns before either table is touched; with several negative degrees, the first one is
    // reported.
    if (!action.status) return action;
    // Only a table that was re-created makes the results stale; a refusal leaves them standing.
    if (coefStale) {
        action.status = recreateCoef(session);
        if (!action.status) return action;
        action.changed = true;
    }
    if (funValStale) {
        action.status = recreateFunVal(session);
        // If Coef was re-created and FunVal is then refused, changed is true beside a failed
        // status, so a caller has to look at both.
        if (action.status) action.changed = true;
    }
    return action;
}

} // namespace quorvel
