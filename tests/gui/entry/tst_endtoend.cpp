/*
 * Plays a user's whole session through the windows and checks that the fit gives back the
 * polynomial the typed numbers came from. The one test describes two variables in the main window,
 * changes a y value in the values editor, types nine function values in the function editor, then
 * computes and reads the result list. The order matters: the windows work on one Session, and the
 * main window stays disabled while an entry window is open, so that window is left with its exit
 * button before the next step.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>

#include "convert/Convert.h"
#include "gui/entry/frmFun.h"
#include "gui/entry/frmVars.h"
#include "gui/shell/frmQuorvel.h"
#include "support/Interact.h"
#include "support/TestPlatform.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

// The polynomial the values come from, with u = x - 1 (x centred by "*" on 0..2) and y centred
// at 0: 1 + 2u + 3u^2 + 4y - 1.5uy.
double known(double x, double y) {
    const double u = x - 1;
    // At (0, -1) u is -1 and the sum is 1 - 2 + 3 - 4 - 1.5 = -3.5. At the nine points used here
    // the results are whole or half numbers, so typing them as text loses no digits.
    return 1 + 2 * u + 3 * u * u + 4 * y - 1.5 * u * y;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    void setField(QLineEdit* field, const QString& text) {
        interact::click(field);
        interact::replaceText(text);
        interact::pressTab();
    }

  private slots:
    void aProblemTypedThroughTheWindowsFitsItsPolynomial() {
        TestPlatform t;
        Session session;
        session.startUp();
        frmQuorvel w(session, t.platform);
        // The count below is typed without a click first, so the window must be active and its
        // first field must hold the focus.
        QVERIFY(interact::showAndActivate(&w));

        // Number of variables and names, each typed and left with Tab.
        interact::typeText("2");
        interact::pressTab();
        interact::typeText("x,y");
        interact::pressTab();

        // x: 0..2, three values, degree 2; the count before the degree, which is checked against it.
        setField(w.txtLL[0], "0");
        setField(w.txtUL[0], "2");
        setField(w.txtPoints[0], "3");
        setField(w.txtTerms[0], "2");
        interact::click(w.cmdNextVar);
        // y: three values typed in the values editor, degree 1, centred at 0.
        setField(w.txtLL[1], "-1");
        setField(w.txtUL[1], "2");
        // The centre is typed because the middle of -1..2 would be 0.5, not the 0 that known()
        // uses.
        setField(w.txtExpansion[1], "0");
        setField(w.txtPoints[1], "3");
        setField(w.txtTerms[1], "1");

        interact::click(w.cmdEditVars[1]);
        frmVars* vars = w.entryWindows().valuesEditor();
        QVERIFY(vars && QTest::qWaitForWindowActive(vars));
        QVERIFY(!w.isEnabled());
        QTableView* grid = vars->MSFlexGridVars;
        // Three even values over -1..2 lie 1.5 apart, which puts 0.5 in the middle.
        QCOMPARE(vars->cellText(1, 1), QString("0.5"));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualRect(vars->cell(1, 1)).center());
        interact::typeText("0"); // over the selected 0.5
        interact::click(vars->cmdExit);
        QVERIFY(w.isEnabled());
        QVERIFY(!w.chkSpaced[1]->isChecked());
        QVERIFY(!w.txtPoints[1]->isEnabled());
        const std::vector<double> ys{-1, 0, 2};
        QCOMPARE(session.X1, ys);

        QVERIFY(interact::showAndActivate(&w));
        // The answer is queued before the click because the prompt comes up while the click is
        // being handled.
        t.dialogs.answerInput("0,0");
        interact::click(w.cmdEditFun);
        frmFun* fun = w.entryWindows().functionEditor();
        QVERIFY(fun && QTest::qWaitForWindowActive(fun));
        QVERIFY(!w.txtPoints[0]->isEnabled());
        // y runs fastest, matching the order in which the editor steps on after Return; swapping
        // the loops would break the two position checks.
        for (double x : {0.0, 1.0, 2.0})
            for (double y : ys) {
                QCOMPARE(fun->txtVar[0]->text(), QString::fromStdString(generalNumberText(x)));
                QCOMPARE(fun->txtVar[1]->text(), QString::fromStdString(generalNumberText(y)));
                interact::typeText(QString::fromStdString(generalNumberText(known(x, y))));
                QTest::keyClick(interact::focused(), Qt::Key_Return);
            }
        interact::click(fun->cmdExit);
        QVERIFY(w.isEnabled());

        QVERIFY(interact::showAndActivate(&w));
        interact::click(w.cmdCompute);
        QVERIFY(session.ResultsReady);
        QVERIFY(w.cmdEvaluations->isEnabled());

        QStringList lines;
        for (int i = 0; i < w.lstCoeff->count(); ++i)
            lines << w.lstCoeff->item(i)->text();
        const int heading = static_cast<int>(lines.indexOf("COEFFICIENTS:"));
        QVERIFY2(heading >= 0, qPrintable(lines.join('\n')));
        QVERIFY(lines[0].contains("CORRELATION COEFFICIENT=1"));
        // Lines are counted from the heading. Offset 4 is left out because no coefficient stands
        // there; the last row expects 0, as the polynomial has no (x-1)^2*y term.
        struct Term {
            int line;
            double coefficient;
            const char* term;
        } terms[] = {{1, 1, ""},   {2, 2, "*(x-1)"},      {3, 3, "*(x-1)^2"},
                     {5, 4, "*y"}, {6, -1.5, "*(x-1)*y"}, {7, 0, "*(x-1)^2*y"}};
        for (const Term& e : terms) {
            // value() gives an empty string past the end, so a list that is too short fails a
            // check instead of stopping the program.
            const QString line = lines.value(heading + e.line);
            const double value = readLeadingNumber(line.left(24).toStdString());
            QVERIFY2(std::abs(value - e.coefficient) <= 1e-9 * (1 + std::abs(e.coefficient)),
                     qPrintable(line));
            QCOMPARE(line.mid(24).trimmed(), QString(e.term));
        }
        QCOMPARE(t.dialogs.unexpected(), 0);
        w.close();
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
