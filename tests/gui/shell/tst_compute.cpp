// The compute command through the main window: the report in the list, the singular case, and
// the refusals that leave the list and the results alone.

#include "ShellFixture.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

// A coefficient line: the coefficient, 255 blanks, the term written over them from column 25.
QString coefLine(const QString& coef, const QString& term) {
    QString line = coef + QString(255, ' ');
    line.replace(24, term.size(), term);
    return line;
}

// One variable x on [0, 2] with three values, center 1, degree 1.
void stateLine(ShellFixture& f) {
    f.statePanel("1", "x");
    f.setField(f.w().txtLL[0], "0");
    f.setField(f.w().txtUL[0], "2");
    f.setField(f.w().txtExpansion[0], "1");
    f.setField(f.w().txtPoints[0], "3");
}

} // namespace

class TestCompute : public QObject {
    Q_OBJECT
  private slots:
    void reportOfALineFit();
    void singularSystem();
    void refusals_data();
    void refusals();
};

void TestCompute::reportOfALineFit() {
    ShellFixture f;
    stateLine(f);
    f.session.FunVal(0, 0, 0, 0) = 1;
    f.session.FunVal(1, 0, 0, 0) = 2;
    f.session.FunVal(2, 0, 0, 0) = 4;
    interact::click(f.w().cmdCompute);

    const QStringList expected{
        "              CORRELATION COEFFICIENT=0.981980506061966",
        "STANDARD ERROR OF ESTIMATE (UNBIASED)=0.408248290463863",
        "                    SUM (RESIDUALS)^2=0.166666666666667",
        "           AVERAGE OF FUNCTION(GIVEN)=2.33333333333333",
        "       AVERAGE OF FUNCTION(ESTIMATED)=2.33333333333333",
        "",
        "COEFFICIENTS:",
        coefLine("2.33333333333333", ""),
        coefLine("1.5", "*(x-1)"),
        "",
        "",
        "",
    };
    QCOMPARE(f.listLines(), expected);
    QVERIFY(f.session.ResultsReady);
    QVERIFY(f.w().cmdEvaluations->isEnabled());
    QCOMPARE(f.t.feedback.beeps, 1);
    QCOMPARE(f.t.feedback.busyStates, (QList<bool>{true, false}));
    QCOMPARE(f.session.X0, (std::vector<double>{0, 1, 2}));

    // A second compute replaces the report instead of adding to it.
    interact::click(f.w().cmdCompute);
    QCOMPARE(f.listLines(), expected);
    QVERIFY(f.t.dialogs.shown().isEmpty());
}

void TestCompute::singularSystem() {
    ShellFixture f;
    f.statePanel("1", "x");
    // Every value equals the center: the Gram matrix of degree 1 is singular.
    f.setField(f.w().txtLL[0], "1");
    f.setField(f.w().txtUL[0], "1");
    f.setField(f.w().txtPoints[0], "3");
    interact::click(f.w().cmdCompute);
    QCOMPARE(f.listLines(), QStringList{"YIELDS SINGULAR MATRIX."});
    QVERIFY(!f.session.ResultsReady);
    QVERIFY(!f.w().cmdEvaluations->isEnabled());
    QCOMPARE(f.t.feedback.beeps, 0);
    QCOMPARE(f.t.feedback.busyStates, (QList<bool>{true, false}));
}

void TestCompute::refusals_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("degree");
    QTest::addColumn<QString>("word");
    // "1,000" passes the count check as a thousand but reads as one value.
    QTest::newRow("count reading as one value") << "1,000"
                                                << "0"
                                                << "values";
    // The count may be lowered to the degree; only the degree field compares the two.
    QTest::newRow("degree not below the count") << "3"
                                                << "3"
                                                << "degree";
}

void TestCompute::refusals() {
    QFETCH(QString, count);
    QFETCH(QString, degree);
    QFETCH(QString, word);
    ShellFixture f;
    f.statePanel("1", "x");
    f.setField(f.w().txtPoints[0], "5");
    f.setField(f.w().txtTerms[0], degree);
    f.setField(f.w().txtPoints[0], count);
    QVERIFY(interact::focused() != f.w().txtPoints[0]);
    f.t.dialogs.clear();
    bool busyDuringMessage = false;
    f.t.dialogs.onMessage = [&f, &busyDuringMessage] { busyDuringMessage = f.t.feedback.busy; };
    interact::click(f.w().cmdCompute);
    // The refusal waits for the user, so the busy pointer is gone before it shows.
    QVERIFY(!busyDuringMessage);

    QCOMPARE(f.t.dialogs.shown().size(), 1);
    QCOMPARE(f.t.dialogs.shown()[0].title, QString("Quorvel"));
    QVERIFY2(f.t.dialogs.shown()[0].text.contains(word, Qt::CaseInsensitive),
             qPrintable(f.t.dialogs.shown()[0].text));
    QVERIFY(f.listLines().isEmpty());
    QVERIFY(!f.session.ResultsReady);
    QVERIFY(!f.w().cmdEvaluations->isEnabled());
    QCOMPARE(f.t.feedback.beeps, 0);
    QVERIFY(!f.t.feedback.busy);
}

QTEST_MAIN(TestCompute)
#include "tst_compute.moc"
