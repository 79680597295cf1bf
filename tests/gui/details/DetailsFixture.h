#pragma once
// A main window with a stated and fitted two-variable problem, and the Results menu's details
// windows reached through their menu items.

#include <QAction>
#include <QMenu>

#include "../shell/ShellFixture.h"
#include "gui/details/frmDegreeScan.h"
#include "gui/details/frmFitDetails.h"

namespace quorvel::gui {

struct DetailsFixture : ShellFixture {
    // x on 0..2 (5 values, degree 2), y on -1..1 (4 values, degree 1), f = 1 + x^2 + y/2 plus a
    // small wiggle, fitted with Compute.
    bool statedAndFitted(int xValues = 5, int yValues = 4) {
        statePanel("2", "x,y");
        setField(w().txtLL[0], "0");
        setField(w().txtUL[0], "2");
        setField(w().txtPoints[0], QString::number(xValues));
        setField(w().txtTerms[0], "2");
        interact::click(w().cmdNextVar);
        setField(w().txtLL[1], "-1");
        setField(w().txtUL[1], "1");
        setField(w().txtPoints[1], QString::number(yValues));
        setField(w().txtTerms[1], "1");
        if (!w().ApplySpecs()) return false;
        for (int i = 0; i < xValues; ++i)
            for (int j = 0; j < yValues; ++j) {
                const double x = session.X0[std::size_t(i)], y = session.X1[std::size_t(j)];
                session.FunVal(i, j, 0, 0) = 1 + x * x + 0.5 * y + 0.01 * ((i * 3 + j) % 4);
            }
        interact::click(w().cmdCompute);
        return session.ResultsReady;
    }

    QAction* action(const char* name) const { return window->mnuResults->findChild<QAction*>(name); }

    frmFitDetails* openDetails() {
        QAction* a = action("mnuFitDetails");
        if (!a || !a->isEnabled()) return nullptr;
        a->trigger();
        return window->findChild<frmFitDetails*>();
    }

    frmDegreeScan* openScan() {
        QAction* a = action("mnuChooseDegrees");
        if (!a) return nullptr;
        a->trigger();
        return window->findChild<frmDegreeScan*>();
    }
};

} // namespace quorvel::gui
