#pragma once
// The commands that open the two editors and change a variable's values: Edit values, Add
// values, Delete and Edit function.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "commands/Outcome.h"
#include "entry/FunctionWalk.h"
#include "model/Session.h"
#include "model/SpecApplication.h"

namespace quorvel::commands {

// What the panel's controls of the outcome's variable, and the editors, are to do.
struct EntryOutcome : Outcome {
    bool openEditor = false;    // show the editor (the values editor for the variable)
    bool uncheckSpaced = false; // uncheck chkSpaced(variable)
    // Disable txtPoints(variable); after Edit function, the count fields of every variable in use.
    bool disablePoints = false;
    std::optional<std::string> pointsText; // the new text of txtPoints(variable)
};

// Edit values of variable k, run once the panel has been applied. Refuses, changing nothing, a
// variable with more values than the editor can show (rowLimit) or than memory can take now;
// otherwise unchecks its spaced box, makes it the edited variable and its values typed values.
EntryOutcome editValues(Session& session, int k, std::int32_t rowLimit);
// The button's command: applies the panel first, a refusal ending it (told as the message);
// only then is rowLimit asked for the rows the editor can show.
EntryOutcome editValues(Session& session, const PanelSnapshot& panel, int k,
                        const std::function<std::int32_t()>& rowLimit);

// The values editor is to show variable k: returns its window title. VarXValue is left as
// reading every value of the variable in turn would leave it.
std::string showValuesOf(Session& session, int k);

// The question Add values asks, once the panel has been applied; the variable becomes the
// edited one and its spaced box is unchecked, whatever the answer will be.
struct AddQuestion : EntryOutcome {
    bool ask = true; // false: the panel was refused (the message says why) and nothing is asked
    std::string prompt;
    std::string title;
};
AddQuestion askAddValues(Session& session, int k);
// The button's command: applies the panel first, a refusal ending it before the question.
AddQuestion askAddValues(Session& session, const PanelSnapshot& panel, int k);

// Add values of variable k with the answer to that question (empty when cancelled): see
// addValues in entry/ValuesEditing.h. A count of 0 does nothing; a refusal changes nothing and
// says why; otherwise the count field takes the new number and the editor opens (with a
// warning as the message, when there is one).
EntryOutcome addValues(Session& session, int k, std::string_view answer,
                       std::int32_t rowLimit = std::numeric_limits<std::int32_t>::max());

// Delete of row r of the edited variable. deleted is false when nothing was deleted (message
// says why, or is empty when there was nothing to delete).
struct DeleteRowOutcome : EntryOutcome {
    bool deleted = false;
    std::string movedText;   // what row r shows now: the last value's text
    bool rowWasLast = false; // row r was the last: the entry box is to be hidden
};
DeleteRowOutcome deleteRow(Session& session, std::int32_t r);

// The question Edit function asks first, again until the answer is accepted or cancelled
// (empty): answerStartSet gives the accepted starting set, or nullopt to ask again.
struct StartSetQuestion {
    std::string prompt;
    std::string title;
};
StartSetQuestion askStartSet();
std::optional<StartSetAnswer> answerStartSet(const Session& session, std::string_view answer);

// Edit function with an accepted starting set (parseStartSet): regenerates the equally spaced
// values, sets the starting point, applies the panel, and gives every variable whose values
// were not typed its equally spaced values again. Once the panel is applied every count field
// is disabled, whatever follows. A refusal or a shortage of memory is told once, as the message,
// and the editor does not open.
EntryOutcome editFunction(Session& session, const StartSetAnswer& start, const PanelSnapshot& panel);

} // namespace quorvel::commands
