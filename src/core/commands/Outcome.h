#pragma once
// What a command tells the window that ran it: the message to show, whether the results were
// cleared, the stage the panel moved to and where the focus goes. A command shows nothing.

#include <optional>
#include <string>

#include "commands/Availability.h"

namespace quorvel::commands {

// The control that is to take the focus once the outcome is shown.
enum class Focus {
    Unchanged,
    Order,      // txtOrder
    Names,      // txtVarNams
    LowerLimit, // txtLL of the variable the outcome names
    Coordinate  // the evaluation window's field of the variable the outcome names
};

struct Outcome {
    // Shown in a message box when not empty; a refusal or a warning that goes with success.
    std::string message;
    // ResultsReady was cleared: the results list is to be emptied and its followers told.
    bool resultsCleared = false;
    // The panel moved to this stage: its controls take the stage's availability.
    std::optional<Stage> stage;
    Focus focus = Focus::Unchanged;
    int variable = 0; // the variable Focus::LowerLimit and Focus::Coordinate mean
};

} // namespace quorvel::commands
