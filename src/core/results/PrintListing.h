#pragma once
// The lines of the printout: a block per variable, the report when results exist, the data.

#include <string>
#include <vector>

#include "model/Session.h"

namespace quorvel {

// The six lines of each variable's block, for variables 0..LastVar.
std::vector<std::string> VariableBlocks(const Session& session);

// The data listing of PrintData: "DATA:" and one line per grid point with FUNCTION= at column 40.
std::vector<std::string> PrintData(const Session& session);

// The whole printout in order: variable blocks, PrintResults when ResultsReady, PrintData.
std::vector<std::string> PrintListing(const Session& session);

} // namespace quorvel
