#include "gui/platform/QtFeedback.h"

#include <QApplication>
#include <QCursor>

namespace quorvel::gui {

QtFeedback::~QtFeedback() {
    if (busy_ && qApp) QGuiApplication::restoreOverrideCursor();
}

void QtFeedback::beep() {
    QApplication::beep();
}

void QtFeedback::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // The command that follows blocks the event loop: send the cursor to the screen now.
        QGuiApplication::sync();
    } else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace quorvel::gui
