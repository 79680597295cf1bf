// The main window's commands: compute, the problem files, help and about.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <chrono>

#include "gui/shell/DesktopShell.h"
#include "gui/shell/frmAbout.h"
#include "gui/shell/frmQuorvel.h"
#include "results/LoadedProblem.h"
#include "results/ProblemPaths.h"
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
    const auto started = std::chrono::steady_clock::now();
    ProblemFit fit = fitProblem(session_, panelSnapshot());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (fit.outcome == FitOutcome::Singular) lstCoeff->addItem(QString::fromLatin1(SingularMessage));
    if (session_.ResultsReady) {
        platform_.feedback.beep();
        ListResults();
        cmdEvaluations->setEnabled(true);
    } else if (fit.outcome == FitOutcome::Singular) {
        notifyResultsChanged(); // the windows that follow the results say why there are none
    }
    platform_.feedback.setBusy(false);
    if (fit.outcome != FitOutcome::Failed) DesktopShell::of(*this)->fitTook(took.count());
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
    // The start directory first; beside the program is where it is found when started elsewhere.
    QStringList places{QDir(QString::fromStdString(session_.StartDir)).filePath("quorvel.hlp")};
    // An installed program keeps its help in share/quorvel beside its bin folder.
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {programDir.filePath("quorvel.hlp"), programDir.filePath("../share/quorvel/quorvel.hlp")}) {
        const QString clean = QDir::cleanPath(candidate);
        bool known = false;
        for (const QString& place : places)
            known = known || QDir::cleanPath(place) == clean;
        if (!known) places << clean;
    }
    QStringList shown;
    for (const QString& path : places) {
        if (platform_.help.show(path)) return;
        shown << QDir::toNativeSeparators(path);
    }
    platform_.dialogs.message("Quorvel", "The help file could not be opened. Quorvel looked for it here:\n" +
                                             shown.join('\n'));
}

void frmQuorvel::mnuAbout_Click() {
    ShowAbout();
}

void frmQuorvel::mnuOpen_Click() {
    const QString path = platform_.dialogs.openPath();
    if (path.isEmpty()) return;
    // A pair's data file chosen by name opens the pair through its problem file.
    session_.FileName = problemFileFor(path.toStdString());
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
    DesktopShell::of(*this)->problemSaved();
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
