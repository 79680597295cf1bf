#include "gui/results/ResultsWindows.h"

#include <QPointer>

#include "gui/platform/WindowPlacement.h"
#include "gui/results/frmEvaluations.h"

namespace quorvel::gui {

struct ResultsWindows::Impl {
    Session& session;
    ScriptEngine& engine;
    Platform& platform;
    QPointer<QWidget> owner;
    // Cleared as soon as the window starts closing: its deletion is deferred, and a window on
    // its way out must not be shown again.
    QPointer<frmEvaluations> evaluations;
};

ResultsWindows::ResultsWindows(Session& session, ScriptEngine& engine, Platform& platform, QWidget* owner)
    : impl_(std::make_unique<Impl>(Impl{session, engine, platform, owner, {}})) {}

ResultsWindows::~ResultsWindows() {
    delete impl_->evaluations.data();
}

void ResultsWindows::ShowEvaluations() {
    Impl& d = *impl_;
    if (!d.evaluations) {
        d.evaluations = new frmEvaluations(d.session, d.engine, d.platform, d.owner);
        frmEvaluations* window = d.evaluations;
        QObject::connect(window, &frmEvaluations::closed, window, [&d, window] {
            if (d.evaluations == window) d.evaluations = nullptr;
        });
        moveCentredOn(window, d.owner);
    }
    d.evaluations->show();
    d.evaluations->raise();
    d.evaluations->activateWindow();
}

void ResultsWindows::Print(const std::function<commands::PrintOutcome()>& listing) {
    Impl& d = *impl_;
    LinePrinter& printer = d.platform.printer;
    const QString keptFont = printer.fontName();
    printer.setFontName(QString::fromLatin1(commands::PrintFont));
    // A cancelled dialog ends the command before the panel is applied, so it prints and changes
    // nothing (a PDF chosen last time stays as it was).
    if (!d.platform.dialogs.printDialog(printer)) {
        printer.setFontName(keptFont);
        return;
    }
    const commands::PrintOutcome out = listing ? listing() : commands::listingOf(d.session);
    if (!out.print) {
        printer.setFontName(keptFont);
        return;
    }
    for (const std::string& line : out.lines)
        printer.printLine(QString::fromStdString(line));
    QString error;
    const bool sent = printer.endDocument(&error);
    printer.setFontName(keptFont);
    if (!sent)
        d.platform.dialogs.message(QStringLiteral("Quorvel"),
                                   QString::fromStdString(commands::printFailure(error.toStdString())));
}

void ResultsWindows::resultsChanged() {
    if (impl_->evaluations) impl_->evaluations->resultsChanged();
}

frmEvaluations* ResultsWindows::evaluationWindow() const {
    return impl_->evaluations.data();
}

void ResultsWindows::closeAll() {
    if (impl_->evaluations) impl_->evaluations->close();
}

} // namespace quorvel::gui
