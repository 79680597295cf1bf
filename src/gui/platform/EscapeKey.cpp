/*
 * Gives a window an Escape shortcut that runs the callback; the window owns the shortcut, so both
 * end together.
 */
#include "gui/platform/EscapeKey.h"

#include <QShortcut>

namespace quorvel::gui {

void onEscape(QWidget* window, std::function<void()> done) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setObjectName("escape");
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, std::move(done));
}

} // namespace quorvel::gui
