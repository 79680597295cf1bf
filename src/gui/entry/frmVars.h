#pragma once
// The values editor: one variable's values in a two-column grid, edited through a floating
// entry box that covers the current cell.

#include <QWidget>

#include "gui/entry/EditorHost.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class QKeyEvent;

namespace quorvel::gui {

class frmVars : public QWidget {
    Q_OBJECT
  public:
    explicit frmVars(EditorHost& host);

    // Fills the grid and the caption for variable k, which must be the edited variable.
    void PopulateGridVars(int k);

    // Doubles the width of the value column (once, when the main window loads).
    void doubleValueColumn();

    // The designed width of the value column.
    static constexpr int DesignedValueWidth = 110;

    QTableWidget* MSFlexGridVars = nullptr;
    QLineEdit* txtDataEntry = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdExit = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CommitEntry();
    void ShowEntryBox();
    void MoveInGrid(QTableWidget* grid, QLineEdit* entry, int keyCode, Qt::KeyboardModifiers shift);
    void placeEntryBox();
    void typedOnGrid(const QString& character);
    bool entryKeyPress(QKeyEvent* key);
    void currentCellChanged(int row, int column, int previousRow, int previousColumn);
    void cmdDelete_Click();
    void cmdExit_Click();
    void leaveEditor();

    EditorHost& host_;
    bool keepSelection_ = false;  // the box was shown by typing on the grid: the caret stays put
    bool reshaping_ = false;      // rows are being removed or refilled by the program
    bool selectingClick_ = false; // the box got the focus from a press that is still to arrive
};

} // namespace quorvel::gui
