#pragma once
// Reading the panel of specs into the session and generating equally spaced values.

#include <string>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel::parallel {
class ThreadPool;
}

namespace quorvel {

// What one variable's controls of the panel hold at the moment a command starts.
struct VariablePanel {
    std::string lowerText = "-5";
    std::string upperText = "5";
    std::string centerText = "*";
    std::string degreeText = "1";
    std::string pointsText = "2";
    bool spacedChecked = true;
};

// The panel's per-variable controls; only slots 0..LastVar are read.
struct PanelSnapshot {
    PerVar<VariablePanel> vars;
};

// Reads every field of variables 0..LastVar into the session, derives Step, NumData and the
// scalar copies, and regenerates the equally spaced values. Refuses, changing nothing, when a
// count reads as fewer than 2 values, or the product of the counts overflows 32 bits or would
// not fit in memory; the message names the variable.
[[nodiscard]] Status ApplySpecs(Session& session, const PanelSnapshot& panel);

// Regenerates Xk = i * Step(k) + LowerLimit(k) for every variable whose check box is checked,
// from Points and Step as the last ApplySpecs left them. Returns false (changing nothing more)
// when a value array cannot be sized. With a pool, a long array is written by its threads; every
// value is formed on its own, so the values are the same whatever the pool. With `finite`, its
// entry k is set true when variable k was regenerated and every one of its values is a finite
// number, false otherwise.
[[nodiscard]] bool FillSpacedValues(Session& session, const PerVar<bool>& spacedChecked,
                                    parallel::ThreadPool* pool = nullptr, PerVar<bool>* finite = nullptr);

// How messages name variable k: "variable 2 (y)", or "variable 2" while it has no name.
std::string namedVariable(const Session& session, int k);

// The spaced check boxes of a snapshot.
PerVar<bool> spacedChecks(const PanelSnapshot& panel);

} // namespace quorvel
