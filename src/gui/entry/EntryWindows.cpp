#include "gui/entry/EntryWindows.h"

#include <QPointer>

#include "convert/Convert.h"
#include "entry/FunctionWalk.h"
#include "entry/ValuesEditing.h"
#include "entry/ValuesGrid.h"
#include "gui/entry/frmFun.h"
#include "gui/entry/frmVars.h"
#include "gui/platform/WindowPlacement.h"

namespace quorvel::gui {

namespace {

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

QString nameOf(const Session& s, int k) {
    return k >= 0 && static_cast<std::size_t>(k) < s.VarName.size()
               ? qt(s.VarName[static_cast<std::size_t>(k)])
               : QString();
}

} // namespace

struct EntryWindows::Impl {
    QPointer<frmVars> vars;
    QPointer<frmFun> fun;
};

EntryWindows::EntryWindows(EditorHost& host) : host_(host), impl_(std::make_unique<Impl>()) {}

EntryWindows::~EntryWindows() {
    // Deleted outright: a close would report back to a main window that is going away.
    delete impl_->vars.data();
    delete impl_->fun.data();
}

void EntryWindows::createValuesEditorAtStartUp() {
    if (impl_->vars) return;
    impl_->vars = new frmVars(host_, host_.mainWindow());
    impl_->vars->doubleValueColumn();
}

frmVars* EntryWindows::valuesEditor() const {
    return impl_->vars.data();
}
frmFun* EntryWindows::functionEditor() const {
    return impl_->fun.data();
}

void EntryWindows::EditValues(int k) {
    if (!host_.ApplySpecs()) return;
    Session& s = host_.session();
    if (k >= 0 && k < MaxVars) {
        const std::string name = nameOf(s, k).toStdString();
        const std::int64_t count = std::int64_t{s.Points[static_cast<std::size_t>(k)]} + 1;
        Status fits = valuesGridFits(name, count, valuesGridRowLimit());
        if (fits) fits = valuesGridMemory(name, count);
        if (!fits) {
            host_.platform().dialogs.message("Quorvel", qt(fits.message()));
            return;
        }
    }
    host_.setSpacedChecked(k, false);
    s.EditedVar = k;
    GiveOutcome given = giveValues(s, k);
    if (!given.status) {
        host_.platform().dialogs.message("Quorvel", qt(given.status.message()));
        return;
    }
    if (given.becameGiven) host_.setPointsEnabled(k, false);
    showValuesEditor(k);
}

void EntryWindows::AddValues(int k) {
    if (!host_.ApplySpecs()) return;
    Session& s = host_.session();
    host_.setSpacedChecked(k, false);
    s.EditedVar = k;
    const QString name = nameOf(s, k);
    const QString answer =
        host_.platform().dialogs.inputBox("How many additional values for variable " + name + "?",
                                          "Add values for variable " + name, QString());
    AddOutcome out = addValues(s, k, answer.toStdString(), s.StartDir, valuesGridRowLimit());
    switch (out.kind) {
    case AddOutcome::Kind::Nothing: return;
    case AddOutcome::Kind::Refused: host_.platform().dialogs.message("Quorvel", qt(out.message)); return;
    case AddOutcome::Kind::Added: break;
    }
    if (out.becameGiven) host_.setPointsEnabled(k, false);
    host_.setPointsText(k, qt(integerText(out.count)));
    if (!out.message.empty()) host_.platform().dialogs.message("Quorvel", qt(out.message));
    showValuesEditor(k);
}

std::int32_t EntryWindows::valuesGridRowLimit() {
    if (!impl_->vars) impl_->vars = new frmVars(host_, host_.mainWindow());
    return impl_->vars->rowLimit();
}

void EntryWindows::showValuesEditor(int k) {
    host_.setMainWindowEnabled(false);
    if (!impl_->vars) impl_->vars = new frmVars(host_, host_.mainWindow());
    // The editor belongs to the main window, whose disabling reaches it too: it alone takes input.
    impl_->vars->setEnabled(true);
    impl_->vars->PopulateGridVars(k);
    if (impl_->vars->isHidden()) moveCentredOn(impl_->vars, host_.mainWindow());
    impl_->vars->show();
    impl_->vars->raise();
    impl_->vars->activateWindow();
}

void EntryWindows::EditFunction() {
    Session& s = host_.session();
    std::optional<StartSetAnswer> start;
    while (!start) {
        const QString answer = host_.platform().dialogs.inputBox(
            "Enter indices of starting set, separated by commas:", "Review of function", QString());
        if (answer.isEmpty()) return;
        start = parseStartSet(answer.toStdString(), s.Points, s.LastVar);
    }
    s.StartSet = start->pieces;
    if (!host_.FillSpacedValues()) {
        host_.platform().dialogs.message("Quorvel",
                                         "There is not enough memory for the values of the variables.");
        return;
    }
    for (int k = 0; k < MaxVars; ++k)
        s.FunIndex[static_cast<std::size_t>(k)] = start->point[static_cast<std::size_t>(k)];
    if (!host_.ApplySpecs()) return;
    for (int k = 0; k <= s.LastVar; ++k)
        host_.setPointsEnabled(k, false);
    Status values = regenerateUntypedValues(s);
    if (!values) {
        host_.platform().dialogs.message("Quorvel", qt(values.message()));
        return;
    }

    host_.setMainWindowEnabled(false);
    delete impl_->fun.data();
    impl_->fun = new frmFun(host_, host_.mainWindow());
    impl_->fun->setEnabled(true);
    moveCentredOn(impl_->fun, host_.mainWindow());
    impl_->fun->show();
    impl_->fun->raise();
    impl_->fun->activateWindow();
}

void EntryWindows::closeAll() {
    if (impl_->fun) impl_->fun->close();
    if (impl_->vars) impl_->vars->close();
}

} // namespace quorvel::gui
