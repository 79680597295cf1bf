#include "gui/data/DataTableModel.h"

#include <QApplication>
#include <algorithm>

#include "convert/Convert.h"
#include "gui/data/BackgroundWork.h"

namespace quorvel::gui {

void DataTableModel::setTable(io::DataTable&& table) {
    beginResetModel();
    table_ = std::move(table);
    order_.clear();
    endResetModel();
}

int DataTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.rows());
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || table_.rows() == 0 ? 0 : table_.columns();
}

std::int64_t DataTableModel::sourceRow(int row) const {
    return order_.empty() ? std::int64_t{row} : std::int64_t{order_[static_cast<std::size_t>(row)]};
}

int DataTableModel::viewRow(std::int64_t sourceRow) const {
    if (order_.empty()) return static_cast<int>(sourceRow);
    const auto it = std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(sourceRow));
    return static_cast<int>(it - order_.begin());
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const int fitColumn = table_.variables() + 1;
    if (index.column() >= fitColumn && !table_.hasFit()) return {};
    return QString::fromStdString(generalNumberText(table_.value(sourceRow(index.row()), index.column())));
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount()) return {};
        return QString::fromStdString(table_.columnTitle(section));
    }
    if (section < 0 || section >= rowCount()) return {};
    return QString::number(sourceRow(section) + 1);
}

void DataTableModel::sort(int column, Qt::SortOrder order) {
    if (column >= columnCount()) return;
    std::vector<std::uint32_t> sorted;
    if (column >= 0 && (column <= table_.variables() || table_.hasFit())) {
        WorkProgress progress;
        runWithProgressDialog(QApplication::activeWindow(), "Sorting…", progress, [&] {
            sorted = table_.sortedRows(column, order == Qt::DescendingOrder, &progress.cancel);
        });
        // A cancelled sort keeps the order the rows had.
        if (progress.cancel.load()) return;
    }
    emit layoutAboutToBeChanged();
    order_ = std::move(sorted);
    emit layoutChanged();
}

} // namespace quorvel::gui
