/*
 * Drives widgets as a user would: keys go to whichever widget has the focus, and clicks go to the
 * window at the widget's position. A test therefore shows and activates a window first, then
 * focuses a field before typing. With no focus, or no window handle to click in, the helpers fail
 * the test and send nothing.
 */
#include "support/Interact.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace quorvel::gui::interact {

bool showAndActivate(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

QWidget* focused() {
    return QApplication::focusWidget();
}

namespace {

QWidget* target() {
    QWidget* w = QApplication::focusWidget();
    if (!w) QTest::qFail("No widget has the focus", __FILE__, __LINE__);
    return w;
}

} // namespace

void typeText(const QString& text) {
    if (QWidget* w = target()) QTest::keyClicks(w, text);
}

void replaceText(const QString& text) {
    QWidget* w = target();
    if (!w) return;
    // Selecting everything first makes the first key typed replace the old text. An empty text has
    // no keys to type, so Delete removes the selection.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(w, Qt::Key_Delete);
    else
        QTest::keyClicks(w, text);
}

void pressTab() {
    if (QWidget* w = target()) QTest::keyClick(w, Qt::Key_Tab);
}

void pressBacktab() {
    if (QWidget* w = target()) QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
}

QString shownText(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // An ampersand marks the shortcut letter and a doubled one stands for itself: "&Save"
        // gives "Save" and "A && B" gives "A & B". One at the very end is kept.
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

void click(QWidget* widget) {
    QPoint at = widget->rect().center();
    // A check box may be much wider than its box and caption, and a click in the empty part does
    // not toggle it, so the press goes near the left edge.
    if (qobject_cast<QCheckBox*>(widget)) at = QPoint(8, widget->height() / 2);
    // Through the window, as a real click arrives: the focus is handed out after the window's
    // filters have seen the press, which is where the leave checks judge it.
    QWidget* top = widget->window();
    QWindow* handle = top->windowHandle();
    if (!handle) {
        QTest::qFail("The widget's window is not shown", __FILE__, __LINE__);
        return;
    }
    const QPoint inWindow = widget->mapTo(top, at);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, inWindow);
}

} // namespace quorvel::gui::interact
