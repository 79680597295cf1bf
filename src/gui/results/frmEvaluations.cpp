/*
 * Lets the user type a point, one field per variable, and shows the estimate there. Load fills the
 * fields from the session, and cmdCompute_Click passes their texts to commands::evaluate, whose
 * outcome decides between a value, a message and a cleared display. The window deletes itself when
 * closed and emits closed beforehand, so that whoever keeps a pointer to it can let go in time.
 */
#include "gui/results/frmEvaluations.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/Convert.h"
#include "gui/platform/Platform.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/EscapeKey.h"
#include "commands/FitCommands.h"

namespace quorvel::gui {

namespace {

// A field that selects its whole text whenever it receives the focus, also by a click: the
// press that gives the focus would otherwise place the cursor and drop the selection.
class CoordinateField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        selectAll();
        // The focus arrives before the press that caused it, so the reason is remembered for
        // mousePressEvent.
        selectOnPress_ = event->reason() == Qt::MouseFocusReason;
    }
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        // Selects again after the base class has placed the cursor. The flag then drops, so a
        // second click in the focused field places the cursor as usual.
        if (selectOnPress_) selectAll();
        selectOnPress_ = false;
    }

  private:
    bool selectOnPress_ = false;
};

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Qt::Window gives it a frame of its own even with a parent, which still owns it.
frmEvaluations::frmEvaluations(Session& session, ScriptEngine& engine, Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session), engine_(engine), platform_(platform) {
    setObjectName(QStringLiteral("frmEvaluations"));
    setWindowTitle(QStringLiteral("Estimates"));
    setAttribute(Qt::WA_DeleteOnClose);

    fraEval = new QGroupBox(QStringLiteral("Evaluation Point"), this);
    fraEval->setObjectName(QStringLiteral("fraEval"));
    fraEval->setToolTip(QStringLiteral("Enter values for each variable"));
    auto* rows = new QGridLayout(fraEval);

    QFont labelFont(QStringLiteral("Verdana"));
    labelFont.setStyleHint(QFont::SansSerif);
    labelFont.setBold(true);
    // All rows are created hidden; Load shows those the problem uses.
    for (int k = 0; k < lblVarx.size(); ++k) {
        const int row = k;
        lblVarx[k] = new QLabel(fraEval);
        lblVarx[k]->setObjectName(QStringLiteral("lblVarx%1").arg(row));
        lblVarx[k]->setFont(labelFont);
        lblVarx[k]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        txtVarx[k] = new CoordinateField(fraEval);
        txtVarx[k]->setObjectName(QStringLiteral("txtVarx%1").arg(row));
        lblVarx[k]->setBuddy(txtVarx[k]);
        lblVarx[k]->hide();
        txtVarx[k]->hide();
        rows->addWidget(lblVarx[k], row, 0);
        rows->addWidget(txtVarx[k], row, 1);
        // This is not a QDialog, so Return in a field would not press a default button; the
        // connection makes it compute.
        connect(txtVarx[k], &QLineEdit::returnPressed, this, &frmEvaluations::cmdCompute_Click);
    }
    rows->setColumnStretch(1, 1);

    lblAppr = new QLabel(QStringLiteral("Estimate="), this);
    lblAppr->setObjectName(QStringLiteral("lblAppr"));
    lblApprox = new QLabel(this);
    lblApprox->setObjectName(QStringLiteral("lblApprox"));
    lblApprox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Reserves the width of 24 zeros, so results shorter than that do not shift the layout.
    lblApprox->setMinimumWidth(lblApprox->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);
    cmdCompute = new QPushButton(QStringLiteral("&Compute"), this);
    cmdCompute->setObjectName(QStringLiteral("cmdCompute"));
    cmdCompute->setToolTip(QStringLiteral("Evaluate approximation and function"));
    connect(cmdCompute, &QPushButton::clicked, this, &frmEvaluations::cmdCompute_Click);
    onEscape(this, [this] { close(); });

    auto* result = new QHBoxLayout;
    result->addWidget(lblAppr);
    result->addWidget(lblApprox, 1);
    result->addWidget(cmdCompute);
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    lblNote->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraEval);
    layout->addLayout(result);
    layout->addWidget(lblNote);
    layout->addStretch(1);

    // Comes last because it writes into the labels and fields made above.
    Load();
}

// LastVar is an index, not a count: 2 means rows 0, 1 and 2. Clamping turns a negative value into
// 0, leaving one row, and keeps large ones below MaxVars.
int frmEvaluations::lastRow() const {
    return std::clamp(session_.LastVar, 0, MaxVars - 1);
}

void frmEvaluations::Load() {
    const int n = lastRow();
    for (int k = 0; k <= n; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        txtVarx[k]->setText(qText(generalNumberText(session_.EvalPoint[kk])));
        // The list of names may be shorter than the number of rows; such a row is labelled with
        // "=" alone.
        const std::string name = kk < session_.VarName.size() ? session_.VarName[kk] : "";
        lblVarx[k]->setText(qText(name) + QLatin1Char('='));
    }
    for (int k = 0; k <= n; ++k) {
        lblVarx[k]->show();
        txtVarx[k]->show();
    }
}

void frmEvaluations::cmdCompute_Click() {
    // The engine's error handler may show a message box, and the window can be closed and
    // destroyed meanwhile: nothing of it is touched until it is known to be alive.
    Platform& platform = platform_;
    const QPointer<frmEvaluations> alive(this);
    std::vector<std::string> texts;
    // Texts are gathered in variable order, so the variable number in a refusal also picks the
    // field to correct.
    for (int k = 0; k <= lastRow(); ++k)
        texts.push_back(txtVarx[k]->text().toStdString());
    const commands::EvaluateOutcome out = commands::evaluate(session_, &engine_, texts);
    switch (out.kind) {
    case commands::EvaluateOutcome::Kind::NoResults:
        resultsChanged();
        platform.feedback.beep();
        return;
    case commands::EvaluateOutcome::Kind::Refused:
        platform.dialogs.message(QStringLiteral("Quorvel"), qText(out.message));
        // Tested after the message box, as the window may have been closed while that was open.
        if (alive && out.focus == commands::Focus::Coordinate) {
            QLineEdit* field = txtVarx[static_cast<std::size_t>(out.variable)];
            // A reason other than the mouse leaves selectOnPress_ false, so the user's next click
            // in this field places the cursor.
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        }
        return;
    case commands::EvaluateOutcome::Kind::Evaluated:
        if (!alive) return;
        lblApprox->setText(qText(out.value));
        lblNote->setText(qText(out.note));
        // Without a note the label is hidden and takes no room.
        lblNote->setVisible(!lblNote->text().isEmpty());
        return;
    }
}

// Clears the estimate and its note but leaves the typed coordinates, so the same point can be
// computed again with new results.
void frmEvaluations::resultsChanged() {
    lblApprox->clear();
    lblNote->clear();
    lblNote->hide();
}

void frmEvaluations::closeEvent(QCloseEvent* event) {
    // Emitted while the window still exists: ResultsWindows compares and clears its pointer here,
    // and a later request then creates a new window.
    emit closed();
    QWidget::closeEvent(event);
}

} // namespace quorvel::gui
