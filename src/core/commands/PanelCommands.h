#pragma once
// The commands of the main window's panel: start-up, the number of variables and the names,
// the degree and count fields, Next and Previous, and applying the panel to the session.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/Outcome.h"
#include "model/Session.h"
#include "model/SpecApplication.h"

namespace quorvel::commands {

// The main window's load: the session as at start (constants, CurVar 1, every value array and
// table one zero) with StartDir <- startDir; SavedDecimal, read before the window exists, is
// kept. Leads to Stage::Fresh with the focus in the number field.
Outcome startUp(Session& session, const std::string& startDir);

// ResultsReady <- false, unless a problem is being read from its files (then nothing changes).
// Returns whether the results were cleared, for Outcome::resultsCleared.
bool clearResults(Session& session);

// The check of the number field. Accepted (0.5 <= n <= 4 by the leading-number reading):
// LastVar <- n - 1 rounded, and every per-variable array emptied. Refused: returns false and
// changes nothing.
bool acceptNumberOfVariables(Session& session, std::string_view text);

// The number field was left, accepted, while the names field is open (Open, which closes it
// first, builds the panel itself). The window has created the control sets of variables
// 1..LastVar and passes every set's degree and count texts: Coef and FunVal are re-created from
// them, a table too large being refused with a message. Leads to Stage::NumberAccepted with
// the focus in the names field.
Outcome numberOfVariablesLeft(Session& session, const PerVar<std::string>& degreeTexts,
                              const PerVar<std::string>& pointsTexts);

// The check of the names field: while a problem is being read every text is accepted and
// nothing changes; otherwise VarName <- the text split at every comma, accepted or not.
struct NamesOutcome {
    bool accepted = false;
    int captionsSet = 0; // the labels of variables 0..captionsSet-1 take their names
};
NamesOutcome acceptNames(Session& session, std::string_view text);

// The names field was left, accepted: leads to Stage::NamesAccepted.
Outcome namesLeft();

// The degree field of variable k was left with degreeText; the results are cleared when the
// degree changed. A table too large is refused with a message and changes nothing.
Outcome degreeLeft(Session& session, int k, std::string_view degreeText);

// The count field of variable k was left; pointsTexts holds every set's count text. The results
// are cleared when the count changed; a refusal changes nothing.
Outcome pointsLeft(Session& session, int k, const PerVar<std::string>& pointsTexts);

// Next and Previous: CurVar moves on by one, from the last variable to the first and back.
// The set to show is that of the outcome's variable, with the focus in its lower limit.
Outcome nextVariable(Session& session);
Outcome previousVariable(Session& session);

// Reads the panel into the session as every command that uses the specification does first,
// and re-creates a table whose shape a degree or count typed but never left has made stale
// (which clears the results). applied is false, with the refusal as the message, when the
// specification cannot be applied; the session keeps what it had.
struct ApplyOutcome : Outcome {
    bool applied = false;
};
ApplyOutcome applyPanel(Session& session, const PanelSnapshot& panel);

} // namespace quorvel::commands
