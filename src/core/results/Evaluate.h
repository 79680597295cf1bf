#pragma once
// The fitted polynomial at one point.

#include <string>
#include <vector>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel {

// When ResultsReady is set, EvalResult <- the polynomial at the offsets EvalOffset, by four
// nested Horner schemes (variable 3 outermost); otherwise changes nothing.
void Evaluate(Session& session);

// EvalPoint(k) <- the leading-number reading of texts[k] and EvalOffset(k) <- EvalPoint(k) -
// Center(k), for k = 0..LastVar. Refuses, changing nothing, when there are not exactly LastVar + 1
// texts or a coordinate is too large for a double; the message names the variable.
Status SetEvalPoint(Session& session, const std::vector<std::string>& texts);

} // namespace quorvel
