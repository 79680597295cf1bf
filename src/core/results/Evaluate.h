#pragma once
// The fitted polynomial at one point.

#include "model/Session.h"

namespace quorvel {

// When ResultsReady is set, EvalResult <- the polynomial at the offsets EvalOffset, by four
// nested Horner schemes (variable 3 outermost); otherwise changes nothing.
void Evaluate(Session& session);

} // namespace quorvel
