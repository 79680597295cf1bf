#pragma once
// A stand-in for the main window around the editors: the session, the panel's per-variable
// state the editors read and change, and the platform layers in their test forms.

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <memory>

#include "gui/entry/EditorHost.h"
#include "gui/entry/EntryWindows.h"
#include "model/SpecApplication.h"
#include "support/TestPlatform.h"

namespace quorvel::gui {

class FakeHost : public EditorHost {
  public:
    Session& session() override { return s; }
    Platform& platform() override { return test.platform; }

    bool ApplySpecs() {
        ++applyCount;
        Status st = quorvel::ApplySpecs(s, panelSnapshot());
        if (!st) test.dialogs.message("Quorvel", QString::fromStdString(st.message()));
        return st.ok();
    }
    PanelSnapshot panelSnapshot() const override {
        PanelSnapshot panel;
        for (std::size_t k = 0; k < 4; ++k) {
            panel.vars[k] = vars[k];
            panel.vars[k].pointsText = pointsText[k].toStdString();
            panel.vars[k].spacedChecked = spaced[k];
        }
        return panel;
    }

    void setSpacedChecked(int k, bool checked) override { spaced[static_cast<std::size_t>(k)] = checked; }
    void setPointsText(int k, const QString& text) override {
        pointsText[static_cast<std::size_t>(k)] = text;
    }
    void setPointsEnabled(int k, bool enabled) override {
        pointsEnabled[static_cast<std::size_t>(k)] = enabled;
    }
    void setMainWindowEnabled(bool enabled) override { mainEnabled = enabled; }

    // A problem of variables with these names and counts, limits -5 and 5 unless set, equally
    // spaced, its tables sized as the panel sizes them, the start directory the test's own.
    void problem(const std::vector<std::string>& names, const std::vector<int>& counts) {
        s.startUp();
        s.LastVar = static_cast<int>(names.size()) - 1;
        s.ResetVariableArrays();
        s.VarName = names;
        s.StartDir = QDir(test.dir.path()).absolutePath().toStdString();
        for (std::size_t k = 0; k < names.size(); ++k) {
            pointsText[k] = QString::number(counts[k]);
            s.Points[k] = counts[k] - 1;
        }
        QVERIFY(s.FunVal.recreate(s.Points[0], s.Points[1], s.Points[2], s.Points[3]));
    }

    // FunVal(i0, i1, ..) = 100 i0 + 10 i1 + i2 + 0.25, so that every value tells its indices.
    static double numbered(int i0, int i1, int i2 = 0) { return 100 * i0 + 10 * i1 + i2 + 0.25; }
    void numberFunVal() {
        for (int i0 = 0; i0 <= s.FunVal.upper(0); ++i0)
            for (int i1 = 0; i1 <= s.FunVal.upper(1); ++i1)
                for (int i2 = 0; i2 <= s.FunVal.upper(2); ++i2)
                    s.FunVal(i0, i1, i2, 0) = numbered(i0, i1, i2);
    }

    TestPlatform test;
    Session s;
    PerVar<VariablePanel> vars{};
    PerVar<QString> pointsText{};
    PerVar<bool> spaced{true, true, true, true};
    PerVar<bool> pointsEnabled{true, true, true, true};
    bool mainEnabled = true;
    int applyCount = 0;
};

// Lets deleted windows go, so that a QPointer to a closed editor reads null.
inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each editor test starts from x and y with 3 and 2 values and a fresh set of editor windows.
inline void startEditors(std::unique_ptr<FakeHost>& host, std::unique_ptr<EntryWindows>& windows) {
    host = std::make_unique<FakeHost>();
    host->problem({"x", "y"}, {3, 2});
    windows = std::make_unique<EntryWindows>(*host);
}

// Ends a test: no dialog was asked for that the test did not script, and every window is gone.
inline void finishEditors(std::unique_ptr<FakeHost>& host, std::unique_ptr<EntryWindows>& windows) {
    const int unexpected = host->test.dialogs.unexpected();
    windows.reset();
    flushDeletes();
    host.reset();
    QCOMPARE(unexpected, 0);
}

} // namespace quorvel::gui
