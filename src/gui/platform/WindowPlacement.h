#pragma once
// Opening a window over the window it belongs to.

class QWidget;

namespace quorvel::gui {

// Moves window so that it stands centred on owner and wholly on owner's screen. Does nothing
// without an owner.
void moveCentredOn(QWidget* window, const QWidget* owner);

} // namespace quorvel::gui
