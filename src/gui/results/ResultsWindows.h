#pragma once
// The evaluation window and the Print command, as the main window reaches them.

#include <functional>
#include <memory>

#include "commands/PrintCommands.h"
#include "gui/platform/Platform.h"
#include "model/Session.h"

class QWidget;

namespace quorvel {
class ScriptEngine;
}

namespace quorvel::gui {

class frmEvaluations;

class ResultsWindows {
  public:
    // owner is the main window: the evaluation window belongs to it and opens centred on it.
    ResultsWindows(Session& session, ScriptEngine& engine, Platform& platform, QWidget* owner = nullptr);
    ~ResultsWindows();

    // The click on cmdEvaluations: shows the evaluation window, creating it on first use; it
    // is not modal and the main window stays enabled.
    void ShowEvaluations();

    // The results were listed or cleared: an open evaluation window drops an estimate that no
    // longer belongs to them.
    void resultsChanged();

    // The Print command: the print dialog first (a cancel ends it), then listing runs the
    // print-listing command (its caller shows a refusal), then the printer prints its lines.
    void Print(const std::function<commands::PrintOutcome()>& listing);

    frmEvaluations* evaluationWindow() const;
    void closeAll();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvel::gui
