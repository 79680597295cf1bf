#pragma once
// A note for an evaluation point that lies outside the limits of a variable: the polynomial is
// then extrapolated, which the user may not mean. It never refuses the point.

#include <string>

#include "model/Session.h"

namespace quorvel::details {

// "" when every coordinate of EvalPoint lies within its variable's limits (either order of the
// two limits); otherwise one sentence per variable outside them, naming it.
std::string outsideLimitsNote(const Session& session);

} // namespace quorvel::details
