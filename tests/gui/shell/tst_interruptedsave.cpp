// Open of a pair whose last save was cut short: the window says that the save was finished or
// undone, and shows the pair that stands.

#include "ShellFixture.h"
#include "results/PairTransaction.h"
#include "results/ProblemFile.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

// One variable on [0, upper] with three values and no results.
Session problemUpTo(double upper) {
    Session s;
    s.startUp();
    // LastVar is the index of the last variable, so 0 means one variable. Points holds a last
    // index too: 2 stands for three values, which is why FunVal gets 2 as its first upper bound,
    // while Coef gets 1 for degree 1.
    s.LastVar = 0;
    s.ResetVariableArrays();
    s.VarName = {"x"};
    s.Degree[0] = 1;
    s.Points[0] = 2;
    s.UpperLimit[0] = upper;
    s.Spaced[0] = true;
    s.PowerBasis[0] = true;
    // The helper returns a Session, so QVERIFY, which returns without a value, cannot be used
    // here; qFatal ends the run instead.
    if (!s.ResizeVarValues(0)) qFatal("no memory for the test problem");
    if (!s.FunVal.recreate(2, 0, 0, 0)) qFatal("no memory for the test problem");
    if (!s.Coef.recreate(1, 0, 0, 0)) qFatal("no memory for the test problem");
    s.SyncAxisCounts();
    return s;
}

} // namespace

class TestInterruptedSave : public QObject {
    Q_OBJECT
  private slots:
    // A save killed at ReplaceProblem is finished on opening, so the new upper limit 2 is
    // expected; one killed at KeepOldFiles is undone, and the old pair with 1 stands.
    void openSaysHowTheSaveWasMended_data() {
        QTest::addColumn<int>("killedBefore");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("word");
        QTest::newRow("between the renames") << int(SaveStep::ReplaceProblem) << "2"
                                             << "finished";
        QTest::newRow("while writing") << int(SaveStep::KeepOldFiles) << "1"
                                       << "undone";
    }
    void openSaysHowTheSaveWasMended() {
        QFETCH(int, killedBefore);
        QFETCH(QString, upper);
        QFETCH(QString, word);
        ShellFixture f;
        const std::string path = f.t.path("cut").toStdString();
        QVERIFY(WriteProblemFiles(problemUpTo(1), path).ok());
        setSaveFaultHook(
            [&](SaveStep s) { return int(s) == killedBefore ? FaultAction::Kill : FaultAction::Go; });
        QVERIFY(!WriteProblemFiles(problemUpTo(2), path).ok());
        // The hook refers to locals of this test and would go on killing the same step, so it is
        // taken out before the window opens the pair.
        setSaveFaultHook({});

        f.t.dialogs.answerOpenPath(QString::fromStdString(path));
        f.w().mnuOpen->trigger();
        const QStringList messages = f.t.dialogs.messageTexts();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(word), qPrintable(messages[0]));
        QCOMPARE(f.w().txtUL[0]->text(), upper);
        QVERIFY(f.w().mnuSave->isEnabled());
    }
};

QTEST_MAIN(TestInterruptedSave)
#include "tst_interruptedsave.moc"
