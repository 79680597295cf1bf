#pragma once
// The evaluation window and the Print command, as the main window reaches them.

#include <functional>
#include <memory>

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
    ResultsWindows(Session& session, ScriptEngine& engine, Platform& platform);
    ~ResultsWindows();

    // The click on cmdEvaluations: shows the evaluation window, creating it on first use; it
    // is not modal and the main window stays enabled.
    void ShowEvaluations();

    // The Print command. applySpecs reads the panel into the session (false when refused, after
    // the refusal was shown); the printout follows the font, the dialog and the listing rules.
    void Print(const std::function<bool()>& applySpecs);

    frmEvaluations* evaluationWindow() const;
    void closeAll();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvel::gui
