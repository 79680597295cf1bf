#include "commands/PrintCommands.h"

#include "commands/PanelCommands.h"
#include "results/PrintListing.h"

namespace quorvel::commands {

PrintOutcome printListing(Session& session, const PanelSnapshot& panel) {
    const ApplyOutcome applied = applyPanel(session, panel);
    PrintOutcome out;
    if (applied.applied) out = listingOf(session);
    static_cast<Outcome&>(out) = applied;
    return out;
}

PrintOutcome listingOf(const Session& session) {
    PrintOutcome out;
    out.print = true;
    out.lines = PrintListing(session);
    return out;
}

std::string printFailure(const std::string& printerError) {
    return printerError.empty() ? "The document could not be printed." : printerError;
}

} // namespace quorvel::commands
