// The evaluation window's note for a point outside a variable's limits: shown, naming the
// variable, but the estimate is given all the same.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ResultsFixture.h"
#include "gui/results/frmEvaluations.h"
#include "support/Interact.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestEvaluationNote : public QObject {
    Q_OBJECT
  private slots:
    void notesACoordinateOutsideItsLimits();
};

void TestEvaluationNote::notesACoordinateOutsideItsLimits() {
    ResultsFixture f;
    f.fitted({"x", "y"}, {1, 1}, {0, 0});
    // The lists hold four axes and the problem has two, so x runs from -1 to 1, y from 0 to 2, and
    // the last two pairs are filler.
    f.session.LowerLimit = {-1, 0, 0, 0};
    f.session.UpperLimit = {1, 2, 0, 0};
    f.session.Coef(0, 0, 0, 0) = 1;
    // The polynomial is 1 + 2x about centers of 0 with no y term, so x = 0.5 gives 2 whatever y
    // is, and only the note can tell the first two points apart.
    f.session.Coef(1, 0, 0, 0) = 2;
    f.windows->ShowEvaluations();
    frmEvaluations* w = f.windows->evaluationWindow();
    QVERIFY(w && interact::showAndActivate(w));

    // Each click moves the focus first, because replaceText is given no field to type into.
    auto evaluate = [&](const QString& x, const QString& y) {
        interact::click(w->txtVarx[0]);
        interact::replaceText(x);
        interact::click(w->txtVarx[1]);
        interact::replaceText(y);
        interact::click(w->cmdCompute);
    };
    evaluate("0.5", "2");
    QCOMPARE(w->lblApprox->text(), QString("2"));
    QVERIFY2(!w->lblNote->isVisible(), "a limit itself is inside");

    evaluate("0.5", "2.5");
    QCOMPARE(w->lblApprox->text(), QString("2")); // a note, not a refusal
    QVERIFY(w->lblNote->isVisible());
    QCOMPARE(w->lblNote->text(),
             QString("y = 2.5 lies outside its limits 0 to 2: the estimate is extrapolated."));

    // The same window evaluates a point inside again, so a note left over from the point before
    // would show here.
    evaluate("0", "1");
    QVERIFY(!w->lblNote->isVisible());
    QCOMPARE(f.dialogs.unexpected(), 0);
    w->close();
}

QTEST_MAIN(TestEvaluationNote)
#include "tst_evaluationnote.moc"
