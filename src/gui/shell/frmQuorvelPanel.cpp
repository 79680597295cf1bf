// The panel of specs: field checks and focus actions, the per-variable control sets.

#include <array>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "convert/Convert.h"
#include "gui/platform/LeaveChecks.h"
#include "gui/shell/frmQuorvel.h"
#include "commands/PanelCommands.h"
#include "results/LoadedProblem.h"
#include "model/PanelActions.h"
#include "model/PanelRules.h"

namespace quorvel::gui {

namespace {

// Keeps the fields of the panel and the session in step. Fields are registered with callbacks that
// read their text, pass it to the model or the commands, and show the outcome. The controls of a
// variable sit at the same index in parallel vectors, so a set must be created before code reads
// or fills that index. createControlSets adds the missing sets, registers their checks and
// rebuilds the tab order; LoadObjects and Open both rely on it before they go on.
std::string text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

PerVar<std::string> frmQuorvel::pointsTexts() const {
    PerVar<std::string> texts;
    // Entries without a control set stay empty strings: with two sets, only texts[0] and texts[1]
    // are filled.
    for (std::size_t k = 0; k < txtPoints.size() && k < texts.size(); ++k)
        texts[k] = text(txtPoints[k]);
    return texts;
}

PerVar<std::string> frmQuorvel::degreeTexts() const {
    PerVar<std::string> texts;
    for (std::size_t k = 0; k < txtTerms.size() && k < texts.size(); ++k)
        texts[k] = text(txtTerms[k]);
    return texts;
}

void frmQuorvel::registerChecks(int k) {
    const auto i = static_cast<std::size_t>(k);
    // The number of variables and the names have one field each, so they are registered with
    // variable 0 and not again for later sets.
    if (k == 0) {
        checks_->add(txtOrder,
                     {[this] { return txtOrder_Validate(); }, [this] { txtOrder_LostFocus(); }, {}});
        checks_->add(txtVarNams,
                     {[this] { return txtVarNams_Validate(); }, [this] { txtVarNams_LostFocus(); }, {}});
    }
    // The number format is fetched when the check runs, not when it is registered, so the check
    // uses the separator in force at that moment.
    auto limit = [this](QLineEdit* edit) {
        return [this, edit] { return checkLimit(text(edit), platform_.separator.numberFormat()); };
    };
    checks_->add(txtLL[i], {limit(txtLL[i]), {}, {}});
    checks_->add(txtUL[i], {limit(txtUL[i]), {}, {}});
    checks_->add(txtExpansion[i], {{}, {}, {}});
    // A degree is checked against the points text of the same variable, while the points field is
    // checked on its own.
    checks_->add(txtTerms[i], {[this, i] { return checkDegree(text(txtTerms[i]), text(txtPoints[i])); },
                               [this, k] { txtTerms_LostFocus(k); },
                               [this, i] { enterDegree(session_, text(txtTerms[i])); }});
    checks_->add(txtPoints[i],
                 {[this, i] { return checkPoints(text(txtPoints[i]), platform_.separator.numberFormat()); },
                  [this, k] { txtPoints_LostFocus(k); },
                  [this, i] { enterPoints(session_, text(txtPoints[i])); }});
}

bool frmQuorvel::txtOrder_Validate() {
    return commands::acceptNumberOfVariables(session_, text(txtOrder));
}

void frmQuorvel::txtOrder_LostFocus() {
    // Open closes the names field before it builds the control sets itself.
    if (txtVarNams->isEnabled()) LoadObjects();
}

bool frmQuorvel::txtVarNams_Validate() {
    const commands::NamesOutcome names = commands::acceptNames(session_, text(txtVarNams));
    // Captions are written even when the names are refused; captionsSet says how many. The size
    // test matters because the names can cover more variables than there are control sets so far.
    for (int k = 0; k < names.captionsSet && static_cast<std::size_t>(k) < lblVar.size(); ++k)
        lblVar[static_cast<std::size_t>(k)]->setText(
            QString::fromStdString(session_.VarName[static_cast<std::size_t>(k)]));
    return names.accepted;
}

void frmQuorvel::txtVarNams_LostFocus() {
    showOutcome(commands::namesLeft());
}

void frmQuorvel::txtTerms_LostFocus(int k) {
    showOutcome(commands::degreeLeft(session_, k, text(txtTerms[static_cast<std::size_t>(k)])));
}

void frmQuorvel::txtPoints_LostFocus(int k) {
    // Takes the points texts of all sets along with k, whereas degreeLeft gets the one field that
    // was left.
    showOutcome(commands::pointsLeft(session_, k, pointsTexts()));
}

void frmQuorvel::ClearResults() {
    // The list and the listeners are left alone unless the command reports true.
    if (commands::clearResults(session_)) showResultsCleared();
}

void frmQuorvel::showResultsCleared() {
    lstCoeff->clear();
    notifyResultsChanged();
}

void frmQuorvel::notifyResultsChanged() {
    // Listeners run in the order they were added. One must not add another from here, since
    // growing the vector would invalidate this loop.
    for (const auto& listener : resultsListeners_)
        listener();
}

void frmQuorvel::createControlSets() {
    const int n = session_.LastVar;
    // Starts at the number of sets that exist, so existing sets are reused: with one set and
    // LastVar 2, sets 1 and 2 are added. When the count of variables drops, the loop does nothing
    // and the surplus sets remain.
    for (int i = static_cast<int>(txtLL.size()); i <= n; ++i) {
        addControlSet(i);
        registerChecks(i);
    }
    lblVar[0]->setText(session_.VarName.empty() ? QString() : QString::fromStdString(session_.VarName[0]));
    // Rechecks the sets that existed before as well. Open therefore has to call SetDisplayedSpecs
    // afterwards to bring back the loaded spacing.
    for (int i = 0; i <= n; ++i)
        chkSpaced[static_cast<std::size_t>(i)]->setChecked(true);
    updateTabOrder();
}

void frmQuorvel::LoadObjects() {
    createControlSets();
    // The texts are read after the sets are created, so the new variables' fields are included.
    showOutcome(commands::numberOfVariablesLeft(session_, degreeTexts(), pointsTexts()));
}

void frmQuorvel::updateTabOrder() {
    // Set 0 keeps its design order; the fields of the other sets follow chkSpaced(0), count
    // before degree, and their buttons come last.
    std::vector<QWidget*> chain{txtOrder,        txtVarNams,  txtLL[0],     txtUL[0],
                                txtExpansion[0], txtTerms[0], txtPoints[0], chkSpaced[0]};
    for (std::size_t i = 1; i < txtLL.size(); ++i)
        for (QWidget* w : std::initializer_list<QWidget*>{txtLL[i], txtUL[i], txtExpansion[i], txtPoints[i],
                                                          txtTerms[i], chkSpaced[i]})
            chain.push_back(w);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdEditFun, cmdCompute, cmdEvaluations, cmdNextVar,
                                                      cmdPrevVar, lstCoeff, cmdEditVars[0], cmdAddVars[0]})
        chain.push_back(w);
    for (std::size_t i = 1; i < txtLL.size(); ++i) {
        chain.push_back(cmdEditVars[i]);
        chain.push_back(cmdAddVars[i]);
    }
    // Qt links two widgets per call, so the chain is walked in overlapping pairs: two control sets
    // make 24 widgets and 23 calls.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain[i], chain[i + 1]);
}

void frmQuorvel::EditLimit(int Index) {
    // An index without a control set is ignored and the display stays as it is.
    if (Index < 0 || static_cast<std::size_t>(Index) >= txtLL.size()) return;
    const auto shown = static_cast<std::size_t>(Index);
    auto set = [this](std::size_t i) {
        return std::array<QWidget*, 9>{txtUL[i],     txtLL[i],       lblVar[i],
                                       txtTerms[i],  txtPoints[i],   txtExpansion[i],
                                       chkSpaced[i], cmdEditVars[i], cmdAddVars[i]};
    };
    // The sets in use are hidden before the chosen one is shown, which leaves one variable of the
    // problem visible at a time.
    for (int i = 0; i <= session_.LastVar && static_cast<std::size_t>(i) < txtLL.size(); ++i)
        for (QWidget* w : set(static_cast<std::size_t>(i)))
            w->hide();
    for (QWidget* w : set(shown))
        w->show();
    if (shown < session_.VarName.size())
        lblVar[shown]->setText(QString::fromStdString(session_.VarName[shown]));
    // Hiding the old set can move the focus elsewhere, so it is placed last, on the lower limit.
    txtLL[shown]->setFocus(Qt::OtherFocusReason);
}

void frmQuorvel::cmdNextVar_Click() {
    // The click's own check ran on the field it left; a focus move made since (from the number
    // of variables to the names) has put a field in its place that is still to be checked.
    if (!checks_->checkFocused()) return;
    showOutcome(commands::nextVariable(session_));
}

void frmQuorvel::cmdPrevVar_Click() {
    if (!checks_->checkFocused()) return;
    showOutcome(commands::previousVariable(session_));
}

void frmQuorvel::SetDisplayedSpecs() {
    // The fields read as a problem loaded into the panel reads; the center fields are Open's.
    const PanelSnapshot shown = panelFromSession(session_);
    // LastVar counts from zero: a LastVar of 1 is shown as 2 variables.
    txtOrder->setText(QString::fromStdString(integerText(session_.LastVar + 1)));
    QStringList names;
    for (int k = 0; k <= session_.LastVar && static_cast<std::size_t>(k) < txtLL.size(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        const VariablePanel& v = shown.vars[i];
        const QString name =
            i < session_.VarName.size() ? QString::fromStdString(session_.VarName[i]) : QString();
        names << name;
        lblVar[i]->setText(name);
        txtLL[i]->setText(QString::fromStdString(v.lowerText));
        txtUL[i]->setText(QString::fromStdString(v.upperText));
        txtTerms[i]->setText(QString::fromStdString(v.degreeText));
        txtPoints[i]->setText(QString::fromStdString(v.pointsText));
        chkSpaced[i]->setChecked(v.spacedChecked);
    }
    // A variable without a name keeps its place as an empty entry: "x" followed by an unnamed one
    // gives "x,".
    txtVarNams->setText(names.join(','));
}

} // namespace quorvel::gui
