/*
 * Serves a grid of labels and values on demand: the text of a cell is worked out when a view asks
 * for it, and a text written by setCellText takes precedence over the session's value. The row
 * count is the model's own, taken in showVariable, so later changes of the session's Points show
 * only after another showVariable or a matching removeLastRow.
 */
#include "gui/entry/ValuesGridModel.h"

#include "entry/ValuesEditing.h"

namespace quorvel::gui {

ValuesGridModel::ValuesGridModel(const Session& session, QBrush labelBackground, QObject* parent)
    : QAbstractTableModel(parent), session_(session), labelBackground_(std::move(labelBackground)) {}

void ValuesGridModel::showVariable(int k) {
    beginResetModel();
    k_ = k;
    const bool inUse = k >= 0 && k < MaxVars;
    // Points holds the last index: 4 gives five rows and -1 gives none. A variable out of range
    // shows an empty grid.
    rows_ = inUse ? std::max(0, session_.Points[static_cast<std::size_t>(k)] + 1) : 0;
    name_ = inUse && static_cast<std::size_t>(k) < session_.VarName.size()
                ? session_.VarName[static_cast<std::size_t>(k)]
                : std::string();
    typed_.clear();
    endResetModel();
}

void ValuesGridModel::setCellText(int row, const QString& text) {
    if (row < 0 || row >= rows_) return;
    typed_.insert(row, text);
    const QModelIndex cell = index(row, ValueColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void ValuesGridModel::removeLastRow() {
    if (rows_ == 0) return;
    // Views must be told before the count changes. Once lowered, rows_ is the index of the dropped
    // row: from five rows it becomes 4, and the text typed in row 4 goes too.
    beginRemoveRows({}, rows_ - 1, rows_ - 1);
    --rows_;
    typed_.remove(rows_);
    endRemoveRows();
}

QString ValuesGridModel::cellText(int row, int column) const {
    if (row < 0 || row >= rows_) return {};
    if (column == LabelColumn) return QString::fromStdString(valueRowLabel(name_, row));
    if (auto it = typed_.constFind(row); it != typed_.cend()) return *it;
    return QString::fromStdString(valueRowText(session_, k_, row));
}

int ValuesGridModel::rowCount(const QModelIndex& parent) const {
    // Cells of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : rows_;
}

int ValuesGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant ValuesGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const bool label = index.column() == LabelColumn;
    switch (role) {
    case Qt::DisplayRole: return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole: return label ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignCenter);
    case Qt::BackgroundRole: return label ? QVariant(labelBackground_) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags ValuesGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The label column is fixed: it can be seen but never chosen.
    return index.column() == LabelColumn ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace quorvel::gui
