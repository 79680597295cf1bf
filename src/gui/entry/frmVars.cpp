#include "gui/entry/frmVars.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "convert/Convert.h"
#include "entry/ValuesEditing.h"
#include "gui/platform/EscapeKey.h"

namespace quorvel::gui {

namespace {

constexpr int LabelColumn = 0;
constexpr int ValueColumn = 1;
constexpr int FixedCols = 1;

bool isNumberCharacter(QChar c) {
    return (c >= u'0' && c <= u'9') || QStringLiteral("+-.Ee").contains(c);
}

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

frmVars::frmVars(EditorHost& host) : QWidget(nullptr, Qt::Window), host_(host) {
    setObjectName("frmVars");
    setAttribute(Qt::WA_DeleteOnClose);

    MSFlexGridVars = new QTableWidget(this);
    MSFlexGridVars->setObjectName("MSFlexGridVars");
    MSFlexGridVars->setColumnCount(2);
    MSFlexGridVars->horizontalHeader()->hide();
    MSFlexGridVars->verticalHeader()->hide();
    MSFlexGridVars->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGridVars->setSelectionMode(QAbstractItemView::SingleSelection);
    MSFlexGridVars->setTabKeyNavigation(false);
    MSFlexGridVars->setColumnWidth(LabelColumn, 90);
    MSFlexGridVars->setColumnWidth(ValueColumn, DesignedValueWidth);
    MSFlexGridVars->installEventFilter(this);

    cmdDelete = new QPushButton("&Delete", this);
    cmdDelete->setObjectName("cmdDelete");
    cmdExit = new QPushButton("D&one", this);
    cmdExit->setObjectName("cmdExit");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdDelete);
    buttons->addStretch();
    buttons->addWidget(cmdExit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MSFlexGridVars);
    layout->addLayout(buttons);

    // Floats above the grid, outside the layout.
    txtDataEntry = new QLineEdit(this);
    txtDataEntry->setObjectName("txtDataEntry");
    txtDataEntry->setFrame(false);
    txtDataEntry->setAlignment(Qt::AlignCenter);
    txtDataEntry->installEventFilter(this);
    txtDataEntry->hide();

    connect(txtDataEntry, &QLineEdit::textChanged, this, [this] { CommitEntry(); });
    connect(MSFlexGridVars, &QTableWidget::cellClicked, this, [this](int, int) {
        // As a click on the grid: the cell's text first, then the box over it.
        if (MSFlexGridVars->currentRow() < 0) return;
        ShowEntryBox();
    });
    connect(MSFlexGridVars, &QTableWidget::currentCellChanged, this, &frmVars::currentCellChanged);
    auto follow = [this] {
        if (!txtDataEntry->isHidden()) placeEntryBox();
    };
    connect(MSFlexGridVars->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(MSFlexGridVars->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(cmdDelete, &QPushButton::clicked, this, &frmVars::cmdDelete_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmVars::cmdExit_Click);
    onEscape(this, [this] { cmdExit->click(); });

    resize(2 * DesignedValueWidth + 140, 320);
}

void frmVars::doubleValueColumn() {
    MSFlexGridVars->setColumnWidth(ValueColumn, MSFlexGridVars->columnWidth(ValueColumn) * 2);
    resize(width() + MSFlexGridVars->columnWidth(ValueColumn) / 2, height());
}

void frmVars::PopulateGridVars(int k) {
    Session& s = host_.session();
    const std::string name = k >= 0 && static_cast<std::size_t>(k) < s.VarName.size()
                                 ? s.VarName[static_cast<std::size_t>(k)]
                                 : "";
    setWindowTitle("Enter/edit values of variable: " + qt(name));

    reshaping_ = true;
    const std::int32_t m = k >= 0 && k < MaxVars ? s.Points[static_cast<std::size_t>(k)] : 0;
    MSFlexGridVars->clearContents();
    MSFlexGridVars->setRowCount(m + 1);
    MSFlexGridVars->setColumnCount(2);
    const QBrush fixed = palette().button();
    for (std::int32_t i = 0; i <= m; ++i) {
        s.GetVarX(k, i);
        auto* label = new QTableWidgetItem(qt(valueRowLabel(name, i)));
        label->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFlags(Qt::ItemIsEnabled);
        label->setBackground(fixed);
        MSFlexGridVars->setItem(i, LabelColumn, label);
        auto* value = new QTableWidgetItem(qt(valueRowText(s, k, i)));
        value->setTextAlignment(Qt::AlignCenter);
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        MSFlexGridVars->setItem(i, ValueColumn, value);
    }
    MSFlexGridVars->setCurrentCell(0, ValueColumn);
    reshaping_ = false;
}

void frmVars::CommitEntry() {
    if (txtDataEntry->isHidden()) return;
    const int row = MSFlexGridVars->currentRow();
    const int col = MSFlexGridVars->currentColumn();
    if (row < 0 || col < 0) return;
    if (QTableWidgetItem* cell = MSFlexGridVars->item(row, col)) cell->setText(txtDataEntry->text());
    commitValue(host_.session(), host_.session().EditedVar, row, txtDataEntry->text().toStdString());
}

void frmVars::placeEntryBox() {
    QTableWidgetItem* cell = MSFlexGridVars->currentItem();
    if (!cell) return;
    const QRect r = MSFlexGridVars->visualItemRect(cell);
    txtDataEntry->setGeometry(QRect(MSFlexGridVars->viewport()->mapTo(this, r.topLeft()), r.size()));
    txtDataEntry->raise();
}

void frmVars::ShowEntryBox() {
    QTableWidgetItem* cell = MSFlexGridVars->currentItem();
    if (!cell) return;
    placeEntryBox();
    txtDataEntry->setText(cell->text());
    txtDataEntry->show();
    txtDataEntry->setFocus(Qt::OtherFocusReason);
    txtDataEntry->selectAll();
}

void frmVars::typedOnGrid(const QString& character) {
    QTableWidgetItem* cell = MSFlexGridVars->currentItem();
    if (!cell) return;
    // A hidden box may still hold another cell's text, which Done would store into this one.
    if (txtDataEntry->isHidden()) txtDataEntry->setText(cell->text());
    txtDataEntry->show();
    if (isNumberCharacter(character.at(0))) {
        txtDataEntry->setText(character);
        CommitEntry(); // also when the box held that very character already
        txtDataEntry->deselect();
        txtDataEntry->setCursorPosition(1);
    }
    placeEntryBox();
    txtDataEntry->setToolTip("A(" + qt(integerText(MSFlexGridVars->currentRow())) + "," +
                             qt(integerText(MSFlexGridVars->currentColumn())) + ")=" + cell->text());
    keepSelection_ = true;
    txtDataEntry->setFocus(Qt::OtherFocusReason);
    keepSelection_ = false;
}

void frmVars::currentCellChanged(int row, int column, int, int) {
    if (row < 0) return;
    if (column == LabelColumn) {
        // The label column is fixed: it is never the current cell.
        MSFlexGridVars->setCurrentCell(row, ValueColumn);
        return;
    }
    // An entry box left standing on another cell would store what is typed into this one.
    if (!reshaping_ && !txtDataEntry->isHidden()) {
        placeEntryBox();
        if (QTableWidgetItem* cell = MSFlexGridVars->currentItem()) txtDataEntry->setText(cell->text());
    }
}

void frmVars::MoveInGrid(QTableWidget* grid, QLineEdit*, int keyCode, Qt::KeyboardModifiers) {
    if (keyCode < 13 || keyCode > 40) return;
    const int row = grid->currentRow();
    const int col = grid->currentColumn();
    switch (keyCode) {
    case 13: grid->setFocus(); break;
    case 37:
        grid->setFocus();
        if (col > FixedCols) {
            grid->setCurrentCell(row, col - 1);
            ShowEntryBox();
        }
        break;
    case 38:
        grid->setFocus();
        if (row > 0) {
            grid->setCurrentCell(row - 1, col);
            ShowEntryBox();
        }
        break;
    case 39:
        grid->setFocus();
        if (col < grid->columnCount() - 1) {
            grid->setCurrentCell(row, col + 1);
            ShowEntryBox();
        }
        break;
    case 40:
        grid->setFocus();
        if (row < grid->rowCount() - 1) {
            grid->setCurrentCell(row + 1, col);
            ShowEntryBox();
        }
        break;
    default: break;
    }
}

bool frmVars::entryKeyPress(QKeyEvent* key) {
    int code = 0;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: code = 13; break;
    case Qt::Key_Left: code = 37; break;
    case Qt::Key_Up: code = 38; break;
    case Qt::Key_Right: code = 39; break;
    case Qt::Key_Down: code = 40; break;
    case Qt::Key_Backspace: return true; // discarded like every character that is not part of a number
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return false; // Tab moves the focus on; it types no character
    default: break;
    }
    if (code) {
        MoveInGrid(MSFlexGridVars, txtDataEntry, code, key->modifiers());
        return true;
    }
    const QString text = key->text();
    if (text.isEmpty()) return false;
    return !(text.size() == 1 && isNumberCharacter(text.at(0)));
}

bool frmVars::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtDataEntry) {
        if (event->type() == QEvent::KeyPress) return entryKeyPress(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusIn && !keepSelection_) {
            txtDataEntry->selectAll();
            selectingClick_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        }
        // The click that gave the box the focus keeps its text selected rather than placing the caret.
        if (event->type() == QEvent::MouseButtonPress && selectingClick_) {
            selectingClick_ = false;
            return true;
        }
        if (event->type() == QEvent::FocusOut) selectingClick_ = false;
        return false;
    }
    if (watched == MSFlexGridVars && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Enter, Backspace and Escape count as typed characters too; Tab only moves the focus.
        const bool typed = text.size() == 1 && (text.at(0).isPrint() || text.at(0) == u'\r' ||
                                                text.at(0) == u'\b' || text.at(0) == u'\x1b');
        if (typed && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            typedOnGrid(text);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmVars::cmdDelete_Click() {
    Session& s = host_.session();
    const int k = s.EditedVar;
    const int r = MSFlexGridVars->currentRow();
    DeleteOutcome out = deleteValue(s, k, r);
    if (!out.deleted) {
        if (!out.message.empty()) host_.platform().dialogs.message("Quorvel", qt(out.message));
        return;
    }
    const QString moved = qt(out.movedText);
    txtDataEntry->setText(moved);
    if (QTableWidgetItem* cell = MSFlexGridVars->item(r, ValueColumn)) cell->setText(moved);
    reshaping_ = true;
    MSFlexGridVars->setRowCount(MSFlexGridVars->rowCount() - 1);
    reshaping_ = false;
    if (out.rowWasLast) txtDataEntry->hide();
    host_.setPointsText(k, qt(integerText(out.count)));
}

void frmVars::leaveEditor() {
    CommitEntry();
    txtDataEntry->hide();
    host_.setMainWindowEnabled(true);
}

void frmVars::cmdExit_Click() {
    CommitEntry();
    hide();
    txtDataEntry->hide();
    host_.setMainWindowEnabled(true);
}

void frmVars::closeEvent(QCloseEvent* event) {
    leaveEditor();
    event->accept();
}

} // namespace quorvel::gui
