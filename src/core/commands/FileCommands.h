#pragma once
// Open and Save of the problem file pair.

#include <string>

#include "commands/Outcome.h"
#include "model/Session.h"
#include "model/SpecApplication.h"
#include "results/ProblemFile.h"

namespace quorvel::commands {

// Open of the pair at path (already turned from a chosen data file into its problem file):
// FileName <- path and LoadingFile set while it is read. On success the panel is to show
// the problem: panel holds its fields (each center as the file has it), message the note of a
// save that had to be finished or undone, and the stage is Opened; results read with it are
// listed from listedResults. On failure the session is back in its fresh state, FileName empty,
// message says why, the results are cleared and the stage is Fresh with the focus in the number
// field. LoadingFile is false again on return either way.
struct OpenOutcome : Outcome {
    bool opened = false;
    LoadedTexts texts;
    PanelSnapshot panel;
};
OpenOutcome openProblem(Session& session, const std::string& path);

// Save and Save As to path, the path the user chose or FileName kept from before:
// FileName <- path; an empty path (a cancelled dialog) ends the command there. Applies the panel
// and writes the pair; saved is false, with the refusal as the message, when either fails (the
// previous pair is then left as it was).
struct SaveOutcome : Outcome {
    bool saved = false;
};
SaveOutcome saveProblem(Session& session, const PanelSnapshot& panel, const std::string& path);

} // namespace quorvel::commands
