#pragma once
// Copying from the results list: a context menu and Ctrl+C give the selected lines (all of them
// when none is selected) as text without their trailing blanks; the list keeps its lines.

class QAction;
class QListWidget;

namespace quorvel::gui {

struct ResultsCopy {
    QAction* copy = nullptr;      // "Copy", Ctrl+C while the list has the focus
    QAction* selectAll = nullptr; // "Select All", Ctrl+A
};

// Lets several lines be selected in the list and gives it the two commands.
ResultsCopy installResultsCopy(QListWidget* list);

} // namespace quorvel::gui
