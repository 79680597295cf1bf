#include "gui/platform/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include "placement/WindowPlacement.h"

namespace quorvel::gui {

namespace {

ScreenRect screenRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace

void moveCentredOn(QWidget* window, const QWidget* owner) {
    if (!window || !owner) return;
    // A window never shown has the size it will open with only once its layout has been asked.
    window->ensurePolished();
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    const QScreen* screen = owner->screen();
    const QRect available = screen ? screen->availableGeometry() : owner->frameGeometry();
    QSize size = window->frameGeometry().size();
    // A window not shown yet has no frame; the owner's frame is the best guess at its own.
    if (size == window->size()) size += owner->frameGeometry().size() - owner->geometry().size();
    const ScreenRect place =
        centredOn(size.width(), size.height(), screenRect(owner->frameGeometry()), screenRect(available));
    window->move(place.x, place.y);
}

} // namespace quorvel::gui
