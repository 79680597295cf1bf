#include "gui/results/ResultsWindows.h"

namespace quorvel::gui {

struct ResultsWindows::Impl {};

ResultsWindows::ResultsWindows(Session&, ScriptEngine&, Platform&) : impl_(std::make_unique<Impl>()) {}
ResultsWindows::~ResultsWindows() = default;
void ResultsWindows::ShowEvaluations() {}
void ResultsWindows::Print(const std::function<bool()>&) {}
frmEvaluations* ResultsWindows::evaluationWindow() const { return nullptr; }
void ResultsWindows::closeAll() {}

} // namespace quorvel::gui
