// Fill function values: the values of a formula, the engine's error, progress and Cancel.

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "DataFixture.h"
#include "gui/data/frmFillFunction.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestDataFill : public QObject {
    Q_OBJECT
  private slots:
    void fillsFromTheMenu();
    void errorChangesNothing();
    void progressAndCancel();
};

namespace {

// Two variables x and y with counts set in the panel.
void statePlane(DataFixture& f, const QString& xCount, const QString& yCount) {
    f.statePanel("2", "x,y");
    f.setField(f.w().txtPoints[0], xCount);
    interact::click(f.w().cmdNextVar);
    f.setField(f.w().txtPoints[1], yCount);
    QVERIFY(f.w().ApplySpecs());
}

} // namespace

void TestDataFill::fillsFromTheMenu() {
    DataFixture f;
    statePlane(f, "3", "2");
    QVERIFY(f.withDialog<frmFillFunction>(
        [&](frmFillFunction& d) {
            QVERIFY(d.lblVariables->text().contains("over x, y"));
            QVERIFY(d.lblVariables->text().contains("each of the 6 grid points"));
            d.txtFormula->setText("x * 10 + y");
            d.cmdFill->click();
            QCOMPARE(d.barProgress->value(), 1000);
        },
        [&] { f.commands().mnuFillFunction->trigger(); }));
    QCOMPARE(f.session.FunVal(0, 0, 0, 0), -55.0);
    QCOMPARE(f.session.FunVal(2, 1, 0, 0), 55.0);
    QVERIFY(f.t.dialogs.messageTexts().isEmpty());
}

void TestDataFill::errorChangesNothing() {
    DataFixture f;
    statePlane(f, "3", "2");
    const Session before = f.session;
    frmFillFunction d(f.session, f.t.dialogs, &f.w());
    d.txtFormula->setText("Log(x)");
    QVERIFY(!d.fill());
    QCOMPARE(f.t.dialogs.messageTexts(),
             QStringList{"Invalid procedure call or argument: 'Log' (at x=-5, y=-5)"});
    QVERIFY(f.session == before);
}

void TestDataFill::progressAndCancel() {
    DataFixture f;
    statePlane(f, "2000", "2000");
    const Session before = f.session;
    frmFillFunction d(f.session, f.t.dialogs, &f.w());
    d.txtFormula->setText("Exp(-x) * Sin(y) + sh.Asinh(x*y)");
    int ticks = 0;
    bool cancelShown = false;
    d.onTick = [&] {
        // Cancel is a click on the button while the fill runs: it stops the fill, not the window.
        if (++ticks == 1) {
            cancelShown = d.cmdCancel->isEnabled() && !d.cmdFill->isEnabled();
            d.cmdCancel->click();
            QVERIFY(d.running());
        }
    };
    QVERIFY(!d.fill());
    QVERIFY(cancelShown);
    QVERIFY(f.session == before);
    QCOMPARE(d.barProgress->value(), 0);
    // Without a cancel the same fill runs to its end and the bar with it.
    int lastValue = 0;
    bool rising = true;
    d.onTick = [&] {
        rising = rising && d.barProgress->value() >= lastValue;
        lastValue = d.barProgress->value();
    };
    QVERIFY(d.fill());
    QVERIFY(rising);
    QCOMPARE(d.barProgress->value(), 1000);
    QVERIFY(f.session.FunVal(1999, 1999, 0, 0) != 0);
}

QTEST_MAIN(TestDataFill)
#include "tst_datafill.moc"
