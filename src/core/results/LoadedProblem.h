#pragma once
// Fitting a problem that was read from its files, the way the compute command fits the panel.

#include "fit/Compute.h"
#include "model/Session.h"
#include "model/SpecApplication.h"
#include "model/Status.h"
#include "results/ProblemFile.h"

namespace quorvel {

// The panel as it shows a loaded problem: limits and center in general number text, the degree
// and the number of values as integers, the spacing as stored. Slots above LastVar keep the
// panel's defaults.
PanelSnapshot panelFromSession(const Session& session);

// The panel as Open leaves it for a problem read from its files: as above, but each center
// field holds the center's text as the file has it, so "*" stays the midpoint of the limits.
PanelSnapshot panelFromSession(const Session& session, const LoadedTexts& texts);

struct ProblemFit {
    FitOutcome outcome = FitOutcome::Failed;
    Status status = Status::success(); // why the problem was not fitted, when it was refused
};

// Clears the results, applies the panel, checks and fits. A refused specification gives
// outcome Failed with the refusal's message; a singular system gives Singular.
ProblemFit fitProblem(Session& session, const PanelSnapshot& panel);

} // namespace quorvel
