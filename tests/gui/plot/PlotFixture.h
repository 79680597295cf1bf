/*
 * Builds a small fitting problem in a session, fits it and opens a plot window on the result, so
 * that a test can start from a window with known contents. The constructor sets up the variables,
 * sizes the table, calls FillValues and then Compute, and creates the window last, since each step
 * reads what the one before it stored. Window and test share the one session, so a test can change
 * its tables behind the window.
 */
#pragma once
// A fitted session and a plot window on it, on the test platform.

#include <QApplication>
#include <cmath>
#include <memory>

#include "fit/Compute.h"
#include "gui/plot/frmPlot.h"
#include "model/Session.h"
#include "support/TestPlatform.h"

namespace quorvel::gui {

struct PlotFixture {
    TestPlatform t;
    Session session;
    // Declared last so that it is destroyed first: the window is built on session and t.dialogs.
    std::unique_ptr<frmPlot> window;

    // COUNTS values per variable, equally spaced over -1..1 (the first over 0..2), DEGREE in each,
    // a smooth function with a ripple that the polynomial cannot follow.
    explicit PlotFixture(std::vector<int> counts = {9, 7, 5}, int degree = 2) {
        session.startUp();
        session.LastVar = static_cast<int>(counts.size()) - 1;
        session.ResetVariableArrays();
        const char* names[] = {"x", "y", "z", "w"};
        for (std::size_t k = 0; k < counts.size(); ++k) {
            session.VarName.push_back(names[k]);
            // Points holds the highest index, not the count: 9 values give 8, and a step of (2 -
            // 0) / 8 = 0.25. A count of 1 would divide by zero.
            session.Points[k] = counts[k] - 1;
            session.Degree[k] = degree;
            session.LowerLimit[k] = k == 0 ? 0 : -1;
            session.UpperLimit[k] = k == 0 ? 2 : 1;
            session.Center[k] = k == 0 ? 1 : 0;
            session.Step[k] = (session.UpperLimit[k] - session.LowerLimit[k]) / session.Points[k];
            session.Spaced[k] = true;
            session.PowerBasis[k] = true;
            QVERIFY(session.ResizeVarValues(static_cast<int>(k)));
        }
        // Highest index per axis, 0 for an axis without a variable: the default counts size the
        // table as 8, 6, 4, 0.
        const auto p = [&](int k) {
            return k < static_cast<int>(counts.size()) ? counts[std::size_t(k)] - 1 : 0;
        };
        session.SyncAxisCounts();
        QVERIFY(session.FunVal.recreate(p(0), p(1), p(2), p(3)));
        PerVar<bool> spaced{};
        for (std::size_t k = 0; k < counts.size(); ++k)
            spaced[k] = true;
        session.FileName = "/somewhere/ripple.qvp";
        FillValues(spaced);
        // qFatal ends the process, so no test runs on an unfitted session.
        if (Compute(session, spaced) != FitOutcome::Ready) qFatal("the test problem did not fit");
        window = std::make_unique<frmPlot>(session, t.dialogs);
        window->resize(900, 560);
        window->show();
        QApplication::processEvents();
    }

    void FillValues(const PerVar<bool>& spaced) {
        for (int k = 0; k <= session.LastVar; ++k)
            if (spaced[std::size_t(k)])
                for (int i = 0; i <= session.Points[std::size_t(k)]; ++i)
                    session.values(k)[std::size_t(i)] =
                        session.LowerLimit[std::size_t(k)] + i * session.Step[std::size_t(k)];
        for (int i3 = 0; i3 <= session.Pts3; ++i3)
            for (int i2 = 0; i2 <= session.Pts2; ++i2)
                for (int i1 = 0; i1 <= session.Pts1; ++i1)
                    for (int i0 = 0; i0 <= session.Pts0; ++i0) {
                        const double x = session.X0[std::size_t(i0)], y = session.X1[std::size_t(i1)];
                        const double z = session.X2[std::size_t(i2)], w = session.X3[std::size_t(i3)];
                        session.FunVal(i0, i1, i2, i3) = std::exp(0.6 * x) * (1 + 0.5 * y * y) + 0.3 * z -
                                                         0.2 * w + 0.04 * std::sin(9 * x + 5 * y);
                    }
    }

    frmPlot& w() { return *window; }
};

} // namespace quorvel::gui
