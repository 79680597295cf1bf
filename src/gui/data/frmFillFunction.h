#pragma once
// Fill function values: a formula over the variables' names, evaluated at every grid point on
// all cores, with a progress bar and Cancel. The values change only when the whole fill succeeded.

#include <QDialog>

#include "gui/data/BackgroundWork.h"
#include "model/Session.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quorvel::gui {

class Dialogs;

class frmFillFunction : public QDialog {
    Q_OBJECT
  public:
    frmFillFunction(Session& session, Dialogs& dialogs, QWidget* parent = nullptr);

    QLineEdit* txtFormula = nullptr;
    QLabel* lblVariables = nullptr;
    QProgressBar* barProgress = nullptr;
    QPushButton* cmdFill = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Evaluates the formula and, when every point succeeded, stores the values; the engine's
    // error or a cancel changes nothing. Returns true when the values were stored.
    bool fill();
    bool running() const { return running_; }

    // Runs on the window's thread at every tick of the progress bar, for tests and pictures.
    std::function<void()> onTick;

  protected:
    void reject() override;

  private:
    Session& session_;
    Dialogs& dialogs_;
    WorkProgress progress_;
    bool running_ = false;
};

} // namespace quorvel::gui
