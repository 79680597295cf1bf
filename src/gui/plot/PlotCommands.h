#pragma once
// Results > Plot... in the main window: opens the plot window and keeps it on the current results.

namespace quorvel::gui {

class frmQuorvel;
class frmPlot;

// Adds the command to the main window's Results menu, enabled while there are results. The
// window, made on first use, follows new results, empties when they are cleared and closes with
// the main window.
void installPlotCommands(frmQuorvel& window);

// The plot window of that main window, or nullptr before its first opening.
frmPlot* plotWindow(frmQuorvel& window);

} // namespace quorvel::gui
