#include "commands/EntryCommands.h"

#include "commands/PanelCommands.h"
#include "convert/Convert.h"
#include "entry/ValuesEditing.h"
#include "entry/ValuesGrid.h"

namespace quorvel::commands {

namespace {

std::string nameOf(const Session& s, int k) {
    return k >= 0 && static_cast<std::size_t>(k) < s.VarName.size() ? s.VarName[static_cast<std::size_t>(k)]
                                                                    : std::string();
}

} // namespace

EntryOutcome editValues(Session& session, int k, std::int32_t rowLimit) {
    EntryOutcome out;
    out.variable = k;
    if (k >= 0 && k < MaxVars) {
        const std::string name = nameOf(session, k);
        const std::int64_t count = std::int64_t{session.Points[static_cast<std::size_t>(k)]} + 1;
        Status fits = valuesGridFits(name, count, rowLimit);
        if (fits) fits = valuesGridMemory(name, count);
        if (!fits) {
            out.message = fits.message();
            return out;
        }
    }
    out.uncheckSpaced = true;
    session.EditedVar = k;
    const GiveOutcome given = giveValues(session, k);
    if (!given.status) {
        out.message = given.status.message();
        return out;
    }
    out.disablePoints = given.becameGiven;
    out.openEditor = true;
    return out;
}

std::string showValuesOf(Session& session, int k) {
    const std::int32_t last = k >= 0 && k < MaxVars ? session.Points[static_cast<std::size_t>(k)] : 0;
    if (last >= 0) session.GetVarX(k, last);
    return "Enter/edit values of variable: " + nameOf(session, k);
}

EntryOutcome editValues(Session& session, const PanelSnapshot& panel, int k,
                        const std::function<std::int32_t()>& rowLimit) {
    const ApplyOutcome applied = applyPanel(session, panel);
    EntryOutcome out;
    if (applied.applied) out = editValues(session, k, rowLimit ? rowLimit() : 0);
    out.resultsCleared = applied.resultsCleared;
    if (!applied.applied) {
        out.variable = k;
        out.message = applied.message;
    }
    return out;
}

AddQuestion askAddValues(Session& session, const PanelSnapshot& panel, int k) {
    const ApplyOutcome applied = applyPanel(session, panel);
    AddQuestion question;
    if (applied.applied) question = askAddValues(session, k);
    question.resultsCleared = applied.resultsCleared;
    if (!applied.applied) {
        question.variable = k;
        question.ask = false;
        question.message = applied.message;
    }
    return question;
}

AddQuestion askAddValues(Session& session, int k) {
    session.EditedVar = k;
    const std::string name = nameOf(session, k);
    AddQuestion question;
    question.variable = k;
    question.uncheckSpaced = true;
    question.prompt = "How many additional values for variable " + name + "?";
    question.title = "Add values for variable " + name;
    return question;
}

StartSetQuestion askStartSet() {
    return {"Enter indices of starting set, separated by commas:", "Review of function"};
}

std::optional<StartSetAnswer> answerStartSet(const Session& session, std::string_view answer) {
    return parseStartSet(answer, session.Points, session.LastVar);
}

EntryOutcome addValues(Session& session, int k, std::string_view answer, std::int32_t rowLimit) {
    EntryOutcome out;
    out.variable = k;
    const AddOutcome added = quorvel::addValues(session, k, answer, session.StartDir, rowLimit);
    if (added.kind == AddOutcome::Kind::Nothing) return out;
    out.message = added.message;
    if (added.kind == AddOutcome::Kind::Refused) return out;
    out.disablePoints = added.becameGiven;
    out.pointsText = integerText(added.count);
    out.openEditor = true;
    return out;
}

DeleteRowOutcome deleteRow(Session& session, std::int32_t r) {
    DeleteRowOutcome out;
    const int k = session.EditedVar;
    out.variable = k;
    const DeleteOutcome deleted = deleteValue(session, k, r);
    out.message = deleted.message;
    if (!deleted.deleted) return out;
    out.deleted = true;
    out.movedText = deleted.movedText;
    out.rowWasLast = deleted.rowWasLast;
    out.pointsText = integerText(deleted.count);
    return out;
}

EntryOutcome editFunction(Session& session, const StartSetAnswer& start, const PanelSnapshot& panel) {
    EntryOutcome out;
    session.StartSet = start.pieces;
    if (!FillSpacedValues(session, spacedChecks(panel))) {
        out.message = "There is not enough memory for the values of the variables.";
        return out;
    }
    for (int k = 0; k < MaxVars; ++k)
        session.FunIndex[static_cast<std::size_t>(k)] = start.point[static_cast<std::size_t>(k)];
    const ApplyOutcome applied = applyPanel(session, panel);
    out.resultsCleared = applied.resultsCleared;
    if (!applied.applied) {
        out.message = applied.message;
        return out;
    }
    // From the first Edit function on, a count changes only through the values editor.
    out.disablePoints = true;
    if (Status values = regenerateUntypedValues(session); !values) {
        out.message = values.message();
        return out;
    }
    out.openEditor = true;
    return out;
}

} // namespace quorvel::commands
