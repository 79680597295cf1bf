// The scripted dialogs every window test relies on: answers in order, and an unscripted dialog
// failing the test at once instead of blocking it.

#include <QTest>

#include "support/TestPlatform.h"

using namespace quorvel::gui;

class TestSupport : public QObject {
    Q_OBJECT
  private slots:
    void answersComeInOrder();
    void unscriptedDialogFailsAndCancels();
};

void TestSupport::answersComeInOrder() {
    TestPlatform t;
    t.dialogs.answerYesNoCancel(Answer::No);
    t.dialogs.answerYesNoCancel(Answer::Yes);
    t.dialogs.answerSavePath(t.path("a"));
    QCOMPARE(t.dialogs.askYesNoCancel("T", "one"), Answer::No);
    t.dialogs.message("Quorvel", "shown");
    QCOMPARE(t.dialogs.askYesNoCancel("T", "two"), Answer::Yes);
    QCOMPARE(t.dialogs.savePath(), t.path("a"));
    QVERIFY(t.dialogs.allAnswersUsed());
    QCOMPARE(t.dialogs.messageTexts(), QStringList{"shown"});
    QCOMPARE(t.dialogs.shown().size(), 4);
}

void TestSupport::unscriptedDialogFailsAndCancels() {
    TestPlatform t;
    QEXPECT_FAIL("", "an unscripted dialog must fail the test", Continue);
    Answer a = t.dialogs.askYesNoCancel("Decimal Comma Warning!", "text");
    QCOMPARE(a, Answer::Cancel);
    QCOMPARE(t.dialogs.unexpected(), 1);
}

QTEST_MAIN(TestSupport)
#include "tst_testsupport.moc"
