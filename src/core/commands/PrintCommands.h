#pragma once
// The Print command: the listing to send to the printer, once the print dialog was accepted.

#include <string>
#include <vector>

#include "commands/Outcome.h"
#include "model/Session.h"
#include "model/SpecApplication.h"

namespace quorvel::commands {

// The printer prints the listing in this font and gets its own font back afterwards.
inline constexpr const char* PrintFont = "Courier New";

// What the printer is to print: the lines in order, page breaks left to the printer.
// print is false, with the refusal as the message, when the panel could not be applied.
struct PrintOutcome : Outcome {
    bool print = false;
    std::vector<std::string> lines;
};

// Print listing, run after the print dialog was accepted (a cancel ends the command before it,
// so the panel is not applied): applies the panel, then lists the session.
PrintOutcome printListing(Session& session, const PanelSnapshot& panel);

// The listing of a session whose panel is applied: each variable's block, the report when
// results are ready, the data.
PrintOutcome listingOf(const Session& session);

// The message to show when the printer could not finish the document: its own error, or a
// general one when it gave none.
std::string printFailure(const std::string& printerError);

} // namespace quorvel::commands
