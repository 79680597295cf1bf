#pragma once
// The problem file pair: the problem file at a path and the data file at that path + ".dat".

#include <array>
#include <string>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel {

// Writes the problem and (when ResultsReady) its results. Both files are first written beside
// their targets and then replace them, so a failure leaves the previous pair untouched; the
// message says which file and why.
Status WriteProblemFiles(const Session& session, const std::string& path);

// What a read problem brings besides the session fields: the center texts as the file holds
// them, for the panel's center fields.
struct LoadedTexts {
    PerVar<std::string> centerText;
};

// Reads a pair into the session (the specification, values, function values and, when present,
// the results; ValuesGiven set for every variable). On failure the session is returned to its
// fresh state (as at start-up, keeping StartDir and SavedDecimal) and the message names the
// file and the line.
Status ReadProblemFiles(const std::string& path, Session& session, LoadedTexts& texts);

} // namespace quorvel
