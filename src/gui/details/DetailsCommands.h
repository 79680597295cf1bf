#pragma once
// Results > Fit details… and Results > Choose degrees…, added to the main window's menu.

namespace quorvel::gui {

class frmQuorvel;

void installDetailsCommands(frmQuorvel& window);

} // namespace quorvel::gui
