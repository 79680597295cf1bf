#pragma once
// The fit details window: the figures the report leaves out, the conditioning of each variable
// and every coefficient with its standard error and t value. It follows the results: cleared
// results leave it with a note until the next fit.

#include <QWidget>
#include <map>
#include <memory>

#include "details/FitDetails.h"
#include "model/Session.h"

class QLabel;
class QTableView;

namespace quorvel::gui {

class CoefficientModel;
class VariableModel;

class frmFitDetails : public QWidget {
    Q_OBJECT
  public:
    explicit frmFitDetails(const Session& session, QWidget* parent = nullptr);

    // Reads the session's results again (or shows that there are none).
    void refresh();
    // Lets go of the figures (and of the session's coefficients they read) without computing new
    // ones, for a window that is not shown; refresh fills it again.
    void forget(const QString& why);

    // The figure labels by their key ("points", "rSquared", "rmse", "press", ...).
    QLabel* figure(const QString& key) const;

    QLabel* lblNote = nullptr; // why there is nothing to show, or the conditioning warnings
    QTableView* tblVariables = nullptr;
    QTableView* tblCoefficients = nullptr;

  private:
    const Session& session_;
    std::map<QString, QLabel*> figures_;
    CoefficientModel* coefficients_ = nullptr;
    VariableModel* variables_ = nullptr;
};

} // namespace quorvel::gui
