#pragma once
// The problem file pair: the problem file at a path and the data file at that path + ".dat".

#include <array>
#include <string>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel {

// Writes the problem and (when ResultsReady) its results as one transaction over both files
// (symbolic links followed, permissions kept): a failure at any step leaves the previous pair as
// it was, and the message says which file and why. Refuses, writing nothing, what could not be
// read back (a name holding a double quote or a line break, a degree not below its number of
// values, results whose NumData is not the grid's) and targets that are folders, not regular
// files or not writable by the user.
Status WriteProblemFiles(const Session& session, const std::string& path);

// What a read problem brings besides the session fields: the center texts as the file holds
// them, for the panel's center fields, and, when Open first had to finish or undo a save that
// was cut short, a sentence that says so (empty otherwise).
struct LoadedTexts {
    PerVar<std::string> centerText;
    std::string recovery;
};

// Reads a pair into the session (the variables' specs, values, function values and, when present,
// the results; ValuesGiven set for every variable; the scalar copies, Step and NumData derived).
// FileName is left to the caller. A save of the pair that was cut short is finished or undone
// first. Only regular files are read, and a field longer than the format needs is refused as soon
// as it is met. The pair is read into a copy of the session, which replaces it only when all of
// it has been read: on failure the session is left as it was, except that FileName is emptied and
// LoadingFile cleared (the Open is over and its path was not opened); texts are emptied and the
// message names the file and, where one applies, the line.
Status ReadProblemFiles(const std::string& path, Session& session, LoadedTexts& texts);

} // namespace quorvel
