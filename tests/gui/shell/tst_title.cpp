// The title bar with the problem's file name and its changed marker, and the question asked when
// the user closes the main window with changes that were never saved.

#include <QCloseEvent>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWindow>

#include "ShellFixture.h"
#include "gui/entry/frmFun.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

// The title as the window system shows it: the marker's place filled or dropped.
QString shownTitle(ShellFixture& f) {
    QApplication::processEvents();
    return f.w().windowHandle()->title();
}

void pressOnFocus(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(interact::focused(), Qt::Key(key), modifiers);
}

// The user closes the window with its close box: the window system's close reaches the window
// (QWindow::close() would be the program's own). False when the window stayed open.
bool closeAsTheUser(ShellFixture& f) {
    QCloseEvent close;
    QCoreApplication::sendEvent(f.w().windowHandle(), &close);
    QApplication::processEvents();
    return !f.w().isVisible();
}

QByteArray readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

class TestTitle : public QObject {
    Q_OBJECT
  private slots:
    void titleFollowsTheFileAndItsChanges();
    void openedProblemIsUnchanged();
    void closeAsksAboutUnsavedChanges_data();
    void closeAsksAboutUnsavedChanges();
    void closeAsksNothingWithoutChanges();
};

void TestTitle::titleFollowsTheFileAndItsChanges() {
    ShellFixture f;
    QCOMPARE(shownTitle(f), QString("Quorvel"));
    // Typing before the names are accepted leaves nothing a save could keep.
    f.enter("1");
    QCOMPARE(shownTitle(f), QString("Quorvel"));
    f.enter("x");
    QCOMPARE(shownTitle(f), QString("Quorvel*"));

    f.t.dialogs.answerSavePath(f.t.path("cubic"));
    pressOnFocus(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(shownTitle(f), QString("cubic - Quorvel"));
    QVERIFY(!f.w().isWindowModified());

    // A field being edited counts at once, and undoing the edit takes the marker away again.
    interact::click(f.w().txtLL[0]);
    interact::replaceText("-4");
    QCOMPARE(shownTitle(f), QString("cubic* - Quorvel"));
    interact::replaceText("-5");
    QCOMPARE(shownTitle(f), QString("cubic - Quorvel"));

    // Results are part of the problem's files.
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    QCOMPARE(shownTitle(f), QString("cubic* - Quorvel"));
    pressOnFocus(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(shownTitle(f), QString("cubic - Quorvel"));

    // A function value typed in the editor shows once the editor gives the window back.
    f.t.dialogs.answerInput("0");
    interact::click(f.w().cmdEditFun);
    QVERIFY(QTest::qWaitForWindowActive(f.w().entryWindows().functionEditor()));
    interact::typeText("9");
    QTest::keyClick(interact::focused(), Qt::Key_Escape);
    QCOMPARE(shownTitle(f), QString("cubic* - Quorvel"));

    QVERIFY(interact::showAndActivate(&f.w()));
    f.t.dialogs.answerSavePath(f.t.path("other.txt"));
    pressOnFocus(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(shownTitle(f), QString("other.txt - Quorvel"));
    QCOMPARE(f.w().statusBar()->currentMessage(), QString("Saved other.txt"));
    QVERIFY(f.t.dialogs.unexpected() == 0);
}

void TestTitle::openedProblemIsUnchanged() {
    QTemporaryDir folder;
    const QString path = folder.filePath("pair");
    {
        ShellFixture f;
        f.statePanel("2", "u,v");
        // Steps of a sixth: the file keeps 15 digits of values the panel generates in full.
        f.setField(f.w().txtLL[0], "0");
        f.setField(f.w().txtUL[0], "1");
        f.setField(f.w().txtPoints[0], "7");
        interact::click(f.w().cmdCompute);
        f.t.dialogs.answerSavePath(path);
        f.w().mnuSave->trigger();
    }
    ShellFixture g;
    g.t.dialogs.answerOpenPath(path);
    pressOnFocus(Qt::Key_O, Qt::ControlModifier);
    QVERIFY(g.session.ResultsReady);
    QCOMPARE(shownTitle(g), QString("pair - Quorvel"));
    // Printing applies the panel and regenerates the equally spaced values: nothing a save
    // would write differently.
    g.t.dialogs.answerPrintDialog(true);
    pressOnFocus(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(g.t.printer.documents.size(), 1);
    QCOMPARE(shownTitle(g), QString("pair - Quorvel"));
    QVERIFY(closeAsTheUser(g));
    QCOMPARE(g.t.dialogs.shown().size(), 2); // the open and print dialogs only
}

void TestTitle::closeAsksAboutUnsavedChanges_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("savePath"); // the save dialog's answer: a name, "" or a missing folder
    QTest::addColumn<bool>("byQuit");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("written");
    const int save = int(SaveChoice::Save), discard = int(SaveChoice::Discard),
              cancel = int(SaveChoice::Cancel);
    QTest::newRow("Discard") << true << discard << "" << false << true << false;
    QTest::newRow("Cancel") << true << cancel << "" << false << false << false;
    QTest::newRow("Save to the known file") << true << save << "" << false << true << true;
    QTest::newRow("Save, a new file") << false << save << "new" << false << true << true;
    QTest::newRow("Save, its dialog cancelled") << false << save << "" << false << false << false;
    QTest::newRow("Save failing") << false << save << "missing/new" << false << false << false;
    QTest::newRow("Quit, then Discard") << true << discard << "" << true << true << false;
    QTest::newRow("Quit, then Cancel") << true << cancel << "" << true << false << false;
}

void TestTitle::closeAsksAboutUnsavedChanges() {
    QFETCH(bool, savedBefore);
    QFETCH(int, answer);
    QFETCH(QString, savePath);
    QFETCH(bool, byQuit);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    ShellFixture f;
    f.statePanel("1", "x");
    const QString known = f.t.path("known");
    if (savedBefore) {
        f.t.dialogs.answerSavePath(known);
        f.w().mnuSave->trigger();
    }
    const QByteArray before = readText(known);
    f.setField(f.w().txtUL[0], "7");
    QTRY_VERIFY(f.w().isWindowModified());
    f.t.dialogs.clear();

    f.t.dialogs.answerSaveChanges(SaveChoice(answer));
    if (!savedBefore) f.t.dialogs.answerSavePath(savePath.isEmpty() ? QString() : f.t.path(savePath));
    if (byQuit) {
        pressOnFocus(Qt::Key_Q, Qt::ControlModifier);
        QApplication::processEvents();
    } else {
        closeAsTheUser(f);
    }
    QCOMPARE(f.t.dialogs.shown()[0].kind, QString("save changes"));
    QCOMPARE(f.t.dialogs.shown()[0].title, QString("Quorvel"));
    QVERIFY(f.t.dialogs.shown()[0].text.contains(savedBefore ? "known" : "not been saved"));
    QVERIFY2(f.t.dialogs.allAnswersUsed(), qPrintable(f.t.dialogs.unusedAnswers()));
    QCOMPARE(f.t.dialogs.unexpected(), 0);
    QCOMPARE(!f.w().isVisible(), closes);
    if (savePath.startsWith("missing")) QCOMPARE(f.t.dialogs.messageTexts().size(), 1);

    const QString file = savedBefore ? known : f.t.path(savePath);
    if (written) {
        QVERIFY(readText(file).contains(",7,"));
    } else if (savedBefore) {
        QCOMPARE(readText(known), before);
    }
    if (!closes) {
        // Still the problem as it was, still changed, and asked about again next time.
        QCOMPARE(f.w().txtUL[0]->text(), QString("7"));
        QTRY_VERIFY(f.w().isWindowModified());
        f.t.dialogs.answerSaveChanges(SaveChoice::Discard);
        QVERIFY(closeAsTheUser(f));
    }
}

void TestTitle::closeAsksNothingWithoutChanges() {
    {
        ShellFixture f;
        QVERIFY(closeAsTheUser(f));
        QVERIFY(f.t.dialogs.shown().isEmpty());
    }
    {
        // Before the names are accepted there is nothing Save could keep.
        ShellFixture f;
        f.enter("3");
        QVERIFY(closeAsTheUser(f));
        QVERIFY(f.t.dialogs.shown().isEmpty());
    }
    ShellFixture f;
    f.statePanel("1", "x");
    f.t.dialogs.answerSavePath(f.t.path("kept"));
    f.w().mnuSave->trigger();
    f.t.dialogs.clear();
    pressOnFocus(Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!f.w().isVisible());
    QVERIFY(f.t.dialogs.shown().isEmpty());
}

QTEST_MAIN(TestTitle)
#include "tst_title.moc"
