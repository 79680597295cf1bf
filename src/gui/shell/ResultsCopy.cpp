/*
 * Gives a list widget Copy and Select All commands, reachable by shortcut and context menu, and
 * keeps them disabled while the list is empty. The list owns both actions, and the returned struct
 * merely points to them.
 */
#include "gui/shell/ResultsCopy.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListWidget>

#include <string>
#include <vector>

#include "desktop/ShellTexts.h"

namespace quorvel::gui {

namespace {

void copySelection(QListWidget* list) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(list->count()));
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    std::vector<int> rows;
    // Rows come in the order of the selection, not necessarily from top to bottom, and none are
    // added when nothing is selected; copiedLines gets the full list beside them and settles what
    // is copied.
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    QGuiApplication::clipboard()->setText(QString::fromStdString(copiedLines(lines, rows)));
}

} // namespace

ResultsCopy installResultsCopy(QListWidget* list) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ResultsCopy commands;
    commands.copy = new QAction("&Copy", list);
    commands.copy->setObjectName("mnuCopyResults");
    commands.copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Limits the shortcut to the list having the focus, so Ctrl+C in a text field still copies
    // from that field.
    commands.copy->setShortcutContext(Qt::WidgetShortcut);
    commands.selectAll = new QAction("Select &All", list);
    commands.selectAll->setObjectName("mnuSelectAllResults");
    commands.selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    commands.selectAll->setShortcutContext(Qt::WidgetShortcut);
    // Adding the actions to the list makes their shortcuts work and, with the ActionsContextMenu
    // policy, also fills the context menu.
    list->addAction(commands.copy);
    list->addAction(commands.selectAll);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);

    QObject::connect(commands.copy, &QAction::triggered, list, [list] { copySelection(list); });
    QObject::connect(commands.selectAll, &QAction::triggered, list, [list] { list->selectAll(); });
    // QWidget's destructor deletes the model once the list has stopped being a QListWidget.
    auto follow = [object = static_cast<QObject*>(list), commands] {
        const auto* alive = qobject_cast<const QListWidget*>(object);
        if (!alive) return;
        const bool any = alive->count() > 0;
        commands.copy->setEnabled(any);
        commands.selectAll->setEnabled(any);
    };
    QAbstractItemModel* model = list->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, follow);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, follow);
    QObject::connect(model, &QAbstractItemModel::modelReset, list, follow);
    // Called once by hand because no model signal has come yet: a list that starts empty starts
    // with both commands disabled.
    follow();
    return commands;
}

} // namespace quorvel::gui
