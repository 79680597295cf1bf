#pragma once
// The results report: the fit statistics and every coefficient with the term it multiplies.

#include <string>
#include <vector>

#include "model/Session.h"

namespace quorvel {

// The lines ListResults appends to the results list, in order.
std::vector<std::string> ListResults(const Session& session);

// The lines PrintResults prints: those of ListResults with one more empty line after the
// "COEFFICIENTS:" heading.
std::vector<std::string> PrintResults(const Session& session);

// One coefficient line: the coefficient's general number text followed by 255 blanks, with the
// term written over it from column 25 on.
std::string FormatCoefLine(const Session& session, int p0, int p1, int p2, int p3);

} // namespace quorvel
