/*
 * Puts each question to the user in a modal Qt dialog over parent_ and turns the outcome into the
 * program's own answer values. Each call blocks until its dialog is closed, and the calls share
 * nothing but parent_. Where there is an answer to give, a dismissed dialog comes back as Cancel,
 * an empty path, a null string or false, so callers handle it like any other answer.
 */
#include "gui/platform/QtDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>

#include "gui/platform/ProblemFilesFilter.h"
#include "gui/platform/QtLinePrinter.h"

namespace quorvel::gui {

Answer QtDialogs::askYesNoCancel(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel; // closing the box included
    }
}

SaveChoice QtDialogs::askSaveChanges(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save: return SaveChoice::Save;
    case QMessageBox::Discard: return SaveChoice::Discard;
    default: return SaveChoice::Cancel; // closing the box included
    }
}

void QtDialogs::message(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent_);
    box.exec();
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    bool ok = false;
    QString text = QInputDialog::getText(parent_, title, prompt, QLineEdit::Normal, defaultText, &ok);
    // Cancelling gives a null string whatever had been typed: the text counts only when ok is set.
    return ok ? text : QString();
}

QString QtDialogs::openPath() {
    QFileDialog dialog(parent_, QStringLiteral("Open"));
    dialog.setObjectName(QStringLiteral("openDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The listing's filter works only in Qt's own dialog, not in the desktop's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The proxy is a child of the dialog, which deletes it on return.
    dialog.setProxyModel(new ProblemFilesFilter(&dialog));
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) gives an empty string instead of failing when the list is empty.
    return dialog.selectedFiles().value(0);
}

QString QtDialogs::savePath() {
    return QFileDialog::getSaveFileName(parent_);
}

bool QtDialogs::printDialog(LinePrinter& printer) {
    auto* qt = dynamic_cast<QtLinePrinter*>(&printer);
    if (!qt) return false;
    // The dialog edits the QPrinter in place, so the user's choices reach the document printed
    // next.
    QPrintDialog dialog(&qt->printer(), parent_);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace quorvel::gui
