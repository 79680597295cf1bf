#pragma once
// The fitted polynomial at one point.

#include <string>
#include <vector>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel {

// The polynomial of coef at offsets from the centers, by four nested Horner schemes (variable 3
// outermost, exponents descending, every inner level computed afresh, each step multiplying
// before it adds): the one order in which every part of the program evaluates a fit. Degrees
// must lie within coef.
double PolynomialAt(const Table4& coef, const PerVar<std::int32_t>& degree, const PerVar<double>& offset);

// When ResultsReady is set, EvalResult <- the polynomial at the offsets EvalOffset, by four
// nested Horner schemes (variable 3 outermost); otherwise changes nothing.
void Evaluate(Session& session);

// EvalPoint(k) <- the leading-number reading of texts[k] and EvalOffset(k) <- EvalPoint(k) -
// Center(k), for k = 0..LastVar. Refuses, changing nothing, when there are not exactly LastVar + 1
// texts or a coordinate is too large for a double; the message names the variable.
Status SetEvalPoint(Session& session, const std::vector<std::string>& texts);

} // namespace quorvel
