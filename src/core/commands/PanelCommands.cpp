#include "commands/PanelCommands.h"

#include "model/PanelActions.h"
#include "model/PanelRules.h"

namespace quorvel::commands {

namespace {

Outcome fromFieldAction(Session& session, const FieldAction& action) {
    Outcome out;
    if (action.changed) out.resultsCleared = clearResults(session);
    if (!action.status) out.message = action.status.message();
    return out;
}

Outcome showVariable(const Session& session) {
    Outcome out;
    out.focus = Focus::LowerLimit;
    out.variable = session.CurVar - 1;
    return out;
}

} // namespace

Outcome startUp(Session& session, const std::string& startDir) {
    const std::string savedDecimal = session.SavedDecimal;
    session.startUp();
    session.SavedDecimal = savedDecimal;
    session.StartDir = startDir;
    Outcome out;
    out.stage = Stage::Fresh;
    out.focus = Focus::Order;
    return out;
}

bool clearResults(Session& session) {
    if (session.LoadingFile) return false;
    session.ResultsReady = false;
    return true;
}

bool acceptNumberOfVariables(Session& session, std::string_view text) {
    const std::optional<std::int32_t> lastVar = checkOrder(text);
    if (!lastVar) return false;
    session.LastVar = *lastVar;
    session.ResetVariableArrays();
    return true;
}

Outcome numberOfVariablesLeft(Session& session, const PerVar<std::string>& degreeTexts,
                              const PerVar<std::string>& pointsTexts) {
    Outcome out;
    out.stage = Stage::NumberAccepted;
    out.focus = Focus::Names;
    // Both tables are made before either refusal is told, as the control sets are loaded.
    const Status coef = recreateCoefFromDegrees(session, degreeTexts, session.LastVar);
    const Status funVal = recreateFunValFromCounts(session, pointsTexts, session.LastVar);
    if (!coef)
        out.message = coef.message();
    else if (!funVal)
        out.message = funVal.message();
    return out;
}

NamesOutcome acceptNames(Session& session, std::string_view text) {
    if (session.LoadingFile) return {true, 0};
    NamesCheck names = checkNames(text, session.LastVar);
    session.VarName = std::move(names.names);
    return {names.accepted, names.captionsSet};
}

Outcome namesLeft() {
    Outcome out;
    out.stage = Stage::NamesAccepted;
    return out;
}

Outcome degreeLeft(Session& session, int k, std::string_view degreeText) {
    return fromFieldAction(session, leaveDegree(session, k, degreeText));
}

Outcome pointsLeft(Session& session, int k, const PerVar<std::string>& pointsTexts) {
    return fromFieldAction(session, leavePoints(session, k, pointsTexts));
}

Outcome nextVariable(Session& session) {
    session.CurVar = session.CurVar == session.LastVar + 1 ? 1 : session.CurVar + 1;
    return showVariable(session);
}

Outcome previousVariable(Session& session) {
    session.CurVar = session.CurVar == 1 ? session.LastVar + 1 : session.CurVar - 1;
    return showVariable(session);
}

ApplyOutcome applyPanel(Session& session, const PanelSnapshot& panel) {
    ApplyOutcome out;
    if (Status status = quorvel::ApplySpecs(session, panel); !status) {
        out.message = status.message();
        return out;
    }
    const FieldAction stale = refreshTablesAfterApply(session);
    if (stale.changed) out.resultsCleared = clearResults(session);
    if (!stale.status) {
        out.message = stale.status.message();
        return out;
    }
    out.applied = true;
    return out;
}

} // namespace quorvel::commands
