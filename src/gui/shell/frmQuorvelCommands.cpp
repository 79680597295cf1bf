// The main window's commands: compute, the problem files, help and about.

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "gui/shell/frmAbout.h"
#include "gui/shell/frmQuorvel.h"
#include "results/LoadedProblem.h"
#include "results/Report.h"

namespace quorvel::gui {

FitOutcome frmQuorvel::Compute() {
    FitOutcome outcome = quorvel::Compute(session_, spacedChecks(panelSnapshot()));
    if (outcome == FitOutcome::Singular) lstCoeff->addItem(QString::fromLatin1(SingularMessage));
    return outcome;
}

void frmQuorvel::cmdCompute_Click() {
    platform_.feedback.setBusy(true);
    ClearResults();
    // The same steps as the batch command: apply the panel, refuse a degree not below its count
    // (left unchecked through the menu or a file), fit.
    ProblemFit fit = fitProblem(session_, panelSnapshot());
    if (fit.outcome == FitOutcome::Singular) lstCoeff->addItem(QString::fromLatin1(SingularMessage));
    if (session_.ResultsReady) {
        platform_.feedback.beep();
        ListResults();
        cmdEvaluations->setEnabled(true);
    }
    platform_.feedback.setBusy(false);
    // A refusal waits for the user to close it, so it shows with the normal pointer.
    if (fit.outcome != FitOutcome::Singular && !fit.status) showRefusal(fit.status.message());
}

void frmQuorvel::ListResults() {
    const std::vector<std::string> lines = quorvel::ListResults(session_);
    QStringList items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        items << QString::fromStdString(line);
    lstCoeff->addItems(items);
    notifyResultsChanged();
}

void frmQuorvel::ShowResults() {
    if (!session_.ResultsReady) return;
    ListResults();
    cmdEvaluations->setEnabled(true);
}

void frmQuorvel::mnuHelp_Click() {
    const QString path = QDir(QString::fromStdString(session_.StartDir)).filePath("quorvel.hlp");
    if (!platform_.help.show(path))
        platform_.dialogs.message("Quorvel",
                                  "The help file could not be opened. Quorvel looked for it here:\n" +
                                      QDir::toNativeSeparators(path));
}

void frmQuorvel::mnuAbout_Click() {
    ShowAbout();
}

void frmQuorvel::mnuOpen_Click() {
    const QString path = platform_.dialogs.openPath();
    if (path.isEmpty()) return;
    session_.FileName = path.toStdString();
    readProblem();
}

void frmQuorvel::readProblem() {
    session_.LoadingFile = true;
    txtOrder->setEnabled(false);
    txtVarNams->setEnabled(false);
    for (QLineEdit* points : txtPoints)
        points->setEnabled(false);

    LoadedTexts texts;
    const std::string path = session_.FileName;
    Status status = ReadProblemFiles(path, session_, texts);
    if (!status) {
        returnToFreshState();
        showRefusal(status.message());
        return;
    }
    // The tables were read with the problem; the control sets are only created here.
    createControlSets();
    for (int k = 0; k <= session_.LastVar; ++k)
        txtExpansion[static_cast<std::size_t>(k)]->setText(
            QString::fromStdString(texts.centerText[static_cast<std::size_t>(k)]));
    SetDisplayedSpecs();
    ShowResults();
    mnuOpen->setEnabled(false);
    mnuSave->setEnabled(true);
    mnuSaveAs->setEnabled(true);
    mnuPrint->setEnabled(true);
    mnuAbout->setEnabled(true);
    session_.LoadingFile = false;
    if (!texts.recovery.empty()) showRefusal(texts.recovery);
}

void frmQuorvel::returnToFreshState() {
    // The reader has put the session back as at start; the panel follows it.
    session_.LoadingFile = false;
    session_.FileName.clear();
    txtOrder->setEnabled(true);
    txtVarNams->setEnabled(true);
    for (QLineEdit* points : txtPoints)
        points->setEnabled(true);
    lstCoeff->clear();
    cmdEvaluations->setEnabled(false);
    mnuOpen->setEnabled(true);
    notifyResultsChanged();
    txtOrder->setFocus(Qt::OtherFocusReason);
}

bool frmQuorvel::WriteProblemFiles() {
    if (!ApplySpecs()) return false;
    Status status = quorvel::WriteProblemFiles(session_, session_.FileName);
    if (!status) {
        showRefusal(status.message());
        return false;
    }
    return true;
}

void frmQuorvel::mnuSave_Click() {
    if (session_.FileName.empty()) session_.FileName = platform_.dialogs.savePath().toStdString();
    if (!session_.FileName.empty()) WriteProblemFiles();
}

void frmQuorvel::mnuSaveAs_Click() {
    session_.FileName = platform_.dialogs.savePath().toStdString();
    if (!session_.FileName.empty()) WriteProblemFiles();
}

} // namespace quorvel::gui
