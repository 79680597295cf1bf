#pragma once
// The function values from a formula: an expression in the script language over the variables'
// names, evaluated at every grid point on all cores, one script engine per thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel::io {

// Called on the calling thread between pieces of work with the points done and the whole
// count; returns false to cancel.
using FillProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

enum class FillOutcome { Filled, Refused, Cancelled };

struct FillResult {
    FillOutcome outcome = FillOutcome::Refused;
    Status status = Status::success(); // why it was refused: the engine's description and the point
    std::int64_t points = 0;           // grid points filled
    // Points where a function of the extension object failed and gave 0, and the first of them
    // in grid order (its error number goes to the session's ierr).
    std::int64_t objectErrors = 0;
    std::string firstObjectError;
    std::int32_t firstObjectErrorNumber = 0;
};

// FunVal(i0..i3) <- the formula at (X0(i0), .., X3(i3)) for every point of the grid as the last
// ApplySpecs left it, each value assigned to its variable's name as the evaluation window's
// statement assigns it (the value itself, not its 15-digit text).
// The engine's error, at compile time or at a point (the first in grid order), refuses the
// formula; a refusal or a cancel changes nothing. threads 0 takes the fit's thread count.
FillResult fillFunctionValues(Session& session, std::string_view formula, const FillProgress& progress = {},
                              int threads = 0);

// The same without touching the session, so that it can run beside the windows: out receives
// the new function table (a copy of FunVal with the grid filled) when the outcome is Filled.
// The session's ierr is for the caller to set from the result.
FillResult computeFunctionValues(const Session& session, std::string_view formula, Table4& out,
                                 const FillProgress& progress = {}, int threads = 0);

} // namespace quorvel::io
