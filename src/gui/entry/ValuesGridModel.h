#pragma once
// The rows of the values editor's grid, computed from the session when they are drawn, so that
// a variable of millions of values costs nothing until its rows are seen.

#include <QAbstractTableModel>
#include <QBrush>
#include <QHash>
#include <string>

#include "model/Session.h"

namespace quorvel::gui {

class ValuesGridModel : public QAbstractTableModel {
  public:
    static constexpr int LabelColumn = 0;
    static constexpr int ValueColumn = 1;

    // labelBackground paints the fixed label column.
    ValuesGridModel(const Session& session, QBrush labelBackground, QObject* parent = nullptr);

    // Shows the values of variable k: Points(k) + 1 rows, none typed over yet.
    void showVariable(int k);
    // A value cell shows this text from now on, as the entry box wrote it (until showVariable).
    void setCellText(int row, const QString& text);
    // Drops the last row (Delete).
    void removeLastRow();

    int variable() const { return k_; }
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    const Session& session_;
    QBrush labelBackground_;
    int k_ = 0;
    int rows_ = 0;
    std::string name_;
    QHash<int, QString> typed_; // cells the entry box wrote, which show its text as typed
};

} // namespace quorvel::gui
