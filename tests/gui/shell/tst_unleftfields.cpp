// Fields the user has typed into but not left: Next and Previous check the field that has the
// focus before moving it, and a menu command that reads an unchecked text refuses it in words
// that name the field and the variable, leaving the results as they were.

#include <QFile>

#include "ShellFixture.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestUnleftFields : public QObject {
    Q_OBJECT
  private slots:
    void nextChecksTheNamesFirst_data();
    void nextChecksTheNamesFirst();
    void menuCommandsRefuseUnleftTexts_data();
    void menuCommandsRefuseUnleftTexts();
};

void TestUnleftFields::nextChecksTheNamesFirst_data() {
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("next, names fit") << true << "2" << true;
    QTest::newRow("previous, names fit") << false << "2" << true;
    QTest::newRow("next, names refused") << true << "3" << false;
    QTest::newRow("previous, names refused") << false << "3" << false;
}

// The number of variables is being edited and Next or Previous is clicked: leaving the number
// moves the focus to the names ("x,y" as designed), which must pass their own check before the
// click shows another variable.
void TestUnleftFields::nextChecksTheNamesFirst() {
    QFETCH(bool, next);
    QFETCH(QString, order);
    QFETCH(bool, accepted);
    ShellFixture f;
    interact::typeText(order);
    interact::click(next ? f.w().cmdNextVar : f.w().cmdPrevVar);
    QVERIFY(!f.w().txtOrder->isEnabled());
    QCOMPARE(f.w().txtVarNams->isEnabled(), !accepted);
    QCOMPARE(f.w().mnuSave->isEnabled(), accepted);
    QCOMPARE(f.w().mnuPrint->isEnabled(), accepted);
    QCOMPARE(f.w().mnuAbout->isEnabled(), accepted);
    if (accepted) {
        QCOMPARE(f.session.CurVar, 2);
        QCOMPARE(interact::focused(), f.w().txtLL[1]);
        QCOMPARE(f.w().lblVar[1]->text(), QString("y"));
    } else {
        QCOMPARE(f.session.CurVar, 1);
        QCOMPARE(interact::focused(), f.w().txtVarNams);
        QVERIFY(f.w().txtLL[0]->isVisible());
    }
}

void TestUnleftFields::menuCommandsRefuseUnleftTexts_data() {
    QTest::addColumn<bool>("print");
    QTest::addColumn<bool>("degree");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString negative =
        "The \"Desired degree\" of variable 1 (x) is -1, but a degree cannot be negative.";
    const QString fewer = "The \"# of values\" of variable 1 (x) holds \"0,5\", which reads as 0: a variable "
                          "needs at least 2 values.";
    QTest::newRow("save as, degree -1") << false << true << "-1" << negative;
    QTest::newRow("print, degree -1") << true << true << "-1" << negative;
    QTest::newRow("save as, count 0,5") << false << false << "0,5" << fewer;
    QTest::newRow("print, count 0,5") << true << false << "0,5" << fewer;
}

void TestUnleftFields::menuCommandsRefuseUnleftTexts() {
    QFETCH(bool, print);
    QFETCH(bool, degree);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    ShellFixture f;
    f.fitLine();
    QVERIFY(f.session.ResultsReady);
    const QStringList report = f.listLines();
    const double constant = f.session.Coef(0, 0, 0, 0);

    interact::click(degree ? f.w().txtTerms[0] : f.w().txtPoints[0]);
    interact::replaceText(typed); // and the field is not left
    const QString path = f.t.path("problem");
    if (print) {
        f.t.dialogs.answerPrintDialog(true);
        f.w().mnuPrint->trigger();
    } else {
        f.t.dialogs.answerSavePath(path);
        f.w().mnuSaveAs->trigger();
    }
    QCOMPARE(f.t.dialogs.messageTexts(), QStringList{message});
    QCOMPARE(f.listLines(), report);
    QVERIFY(f.session.ResultsReady);
    QCOMPARE(f.session.Coef(0, 0, 0, 0), constant);
    QVERIFY(f.t.printer.documents.isEmpty());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(f.t.dialogs.unexpected(), 0);
}

QTEST_MAIN(TestUnleftFields)
#include "tst_unleftfields.moc"
