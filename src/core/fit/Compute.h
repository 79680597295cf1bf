#pragma once
// The least-squares fit of the polynomial to the function values on the grid.

#include "model/Session.h"

namespace quorvel {

enum class FitOutcome {
    Ready,    // coefficients, fitted values and statistics set, ResultsReady true
    Singular, // a per-variable system is singular; the caller lists "YIELDS SINGULAR MATRIX."
    Failed    // a table could not be had (memory); nothing is reported
};

// Runs the fit on the session as ApplySpecs left it: regenerates the equally spaced values of
// the checked variables, solves one Gram system per variable along its axis of Coef, fills
// FunEst and the statistics and sets ResultsReady. Arithmetic faults abandon the faulting step
// and the fit goes on; no non-finite number is left in a statistic or a coefficient.
FitOutcome Compute(Session& session, const PerVar<bool>& spacedChecked);

// The line listed for a singular system.
inline constexpr const char* SingularMessage = "YIELDS SINGULAR MATRIX.";

} // namespace quorvel
