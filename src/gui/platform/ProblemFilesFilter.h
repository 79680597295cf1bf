#pragma once
// The Open dialog's listing without the data files of problem pairs: a pair shows as its
// problem file alone.

#include <QSortFilterProxyModel>

namespace quorvel::gui {

class ProblemFilesFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace quorvel::gui
