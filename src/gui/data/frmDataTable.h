#pragma once
// Data and residuals: every grid point with its variables' values, the given value, the fitted
// value and the residual, the largest |residual| above the table. Not modal.

#include <QWidget>
#include <functional>

#include "gui/data/DataTableModel.h"

class QLabel;
class QPushButton;
class QTableView;

namespace quorvel::gui {

class frmDataTable : public QWidget {
    Q_OBJECT
  public:
    struct Commands {
        // The table as the session holds it now; false with the reason when there is none.
        std::function<bool(io::DataTable&, std::string& reason)> snapshot;
        std::function<void()> exportData;   // File > Export data...
        std::function<bool()> singular;     // the last Compute met a singular matrix
        std::function<void()> evaluateFile; // Evaluate points from file...
    };
    frmDataTable(Commands commands, QWidget* parent = nullptr);

    // Takes the session's table again (after a fit, an import, a fill).
    void refresh();
    // Sorts by |residual|, the largest first.
    void sortByResidual();

    DataTableModel* model() const { return model_; }
    QLabel* lblLargest = nullptr;
    QTableView* tblData = nullptr;
    QPushButton* cmdSortResidual = nullptr;
    QPushButton* cmdGoLargest = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdEvaluateFile = nullptr;

  private:
    void goToLargest();

    Commands commands_;
    DataTableModel* model_ = nullptr;
    std::optional<io::DataTable::Largest> largest_;
};

} // namespace quorvel::gui
