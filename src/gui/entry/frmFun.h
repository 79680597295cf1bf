#pragma once
// The function values editor: walks the grid point by point, showing the point's indices, the
// variables' values there and the function value, which is stored as it is typed.

#include <array>
#include <string>
#include <vector>

#include <QWidget>

#include "commands/FunctionEditorCommands.h"
#include "gui/entry/EditorHost.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel::gui {

class LeaveChecks;

class frmFun : public QWidget {
    Q_OBJECT
  public:
    // Loads the window for the point in FunIndex and the texts of StartSet; not yet shown.
    // parent is the main window, which the editor stays above.
    explicit frmFun(EditorHost& host, QWidget* parent = nullptr);

    // Stores the shown value and shows the next grid point, the last variable fastest.
    void NextPoint();

    QLabel* lblFun = nullptr;
    std::array<QLineEdit*, 4> txtFunIndex{};
    std::array<QLabel*, 3> lblComma{};
    QLabel* Label5 = nullptr;
    QLineEdit* txtFun = nullptr;
    QPushButton* cmdDecFunIndex = nullptr;
    QPushButton* cmdIncFunIndex = nullptr;
    std::array<QLabel*, 4> lblVar{};
    std::array<QLineEdit*, 4> txtVarIndex{};
    std::array<QLabel*, 4> lblClose{};
    std::array<QLineEdit*, 4> txtVar{};
    std::array<QPushButton*, 4> cmdDecIndex{};
    std::array<QPushButton*, 4> cmdIncIndex{};
    QPushButton* cmdExit = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createControls();
    void Form_Load();
    void showPoint(const commands::FunctionPointView& view);
    std::vector<std::string> shownIndices() const;
    void PreviousPoint();
    void stepVariable(int k, int delta);
    bool handlersActive() const;
    void txtFun_Change();
    void txtFunIndex_Change(int k);
    void txtVarIndex_Change(int k);
    void txtVar_Change(int k);

    EditorHost& host_;
    LeaveChecks* checks_ = nullptr;
};

} // namespace quorvel::gui
