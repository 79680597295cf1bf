#pragma once
// Driving windows as a person does: typing, Tab and Shift+Tab, mouse clicks.

#include <QString>

class QWidget;

namespace quorvel::gui::interact {

// Shows the window, makes it the active one and waits until it is. Returns false when the
// window did not become active.
bool showAndActivate(QWidget* window);

// The widget that has the keyboard focus now (nullptr when none).
QWidget* focused();

// Types the text into the widget that has the focus, as key clicks. A field whose text is
// selected on focus gain is therefore replaced by the text.
void typeText(const QString& text);

// Selects the whole text of the focused field and types the text over it.
void replaceText(const QString& text);

// Tab and Shift+Tab, sent to the widget that has the focus.
void pressTab();
void pressBacktab();

// A caption as it shows: the mnemonic's "&" dropped, "&&" shown as "&".
QString shownText(const QString& caption);

// A left click in the middle of the widget (on the box of a check box), delivered through its
// window as the window system delivers it; QTest::mouseClick on the widget itself would bypass
// the leave checks.
void click(QWidget* widget);

} // namespace quorvel::gui::interact
