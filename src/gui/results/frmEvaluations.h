#pragma once
// The evaluation window: one coordinate per variable, Compute, and the fitted polynomial's
// value at that point. Not modal; closing it destroys it.

#include <QWidget>
#include <array>

#include "gui/platform/ControlArray.h"
#include "model/Session.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {
class ScriptEngine;
}

namespace quorvel::gui {

struct Platform;

class frmEvaluations : public QWidget {
    Q_OBJECT
  public:
    static constexpr int Rows = 10;

    // parent is the main window, which the window stays above.
    frmEvaluations(Session& session, ScriptEngine& engine, Platform& platform, QWidget* parent = nullptr);

    // The results were listed or cleared: the estimate shown belonged to the former ones.
    void resultsChanged();

    QGroupBox* fraEval = nullptr;
    ControlArray<QLabel*, Rows> lblVarx;
    ControlArray<QLineEdit*, Rows> txtVarx;
    QLabel* lblAppr = nullptr;
    QLabel* lblApprox = nullptr;
    QPushButton* cmdCompute = nullptr;
    QLabel* lblNote = nullptr; // a point outside a variable's limits is extrapolated

  signals:
    // Sent when the window is being closed, before it is destroyed.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Load();
    void cmdCompute_Click();
    int lastRow() const;

    Session& session_;
    ScriptEngine& engine_;
    Platform& platform_;
};

} // namespace quorvel::gui
