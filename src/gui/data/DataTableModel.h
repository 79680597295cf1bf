#pragma once
// The data and residuals as a table model: rows are computed by the core when the view asks
// for them; a sort keeps only the rows' order, not their text.

#include <QAbstractTableModel>
#include <vector>

#include "io/DataTable.h"

namespace quorvel::gui {

class DataTableModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void setTable(io::DataTable&& table);
    const io::DataTable& table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column's numbers (the residual column by |residual|); a column below 0 is the grid order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The grid row a row of the view shows, and the view's row of a grid row.
    std::int64_t sourceRow(int row) const;
    int viewRow(std::int64_t sourceRow) const;

  private:
    io::DataTable table_;
    std::vector<std::uint32_t> order_; // empty: grid order
};

} // namespace quorvel::gui
