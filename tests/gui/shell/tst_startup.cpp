// Start-up and shutdown: the decimal separator question, the splash wait, the about window,
// the help command and the main window's load and unload.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QWindow>
#include <cmath>

#include "ShellFixture.h"
#include "gui/platform/QtHelpViewer.h"
#include "gui/shell/DecimalPoint.h"
#include "gui/shell/SubMain.h"
#include "gui/shell/frmAbout.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

// Visible windows other than the ones a test keeps open itself.
int visibleWindows() {
    // Top-level widgets alone are counted, and whatever is already open counts too, so a caller
    // takes the number beforehand and compares it afterwards.
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) ++n;
    return n;
}

// A clock that reads the given seconds in turn, then the last one for ever.
struct ScriptedClock {
    // Must hold at least one reading: the index is capped at size - 1, which would be -1 for an
    // empty list.
    QList<std::int64_t> readings;
    // Counts every call, also those past the end of the list, so a test can tell how long the wait
    // went on or that it never began.
    int reads = 0;
    // The returned clock refers to this object, which must outlive it. The pause step is left
    // empty, for a test to fill in when it wants to look at the screen during the wait.
    SplashClock clock() {
        return {[this] {
                    const std::int64_t s = readings[std::min<qsizetype>(reads, readings.size() - 1)];
                    ++reads;
                    return s;
                },
                {}};
    }
};

} // namespace

// Main is driven with a test platform and a scripted clock, so the separator question is answered
// in advance and the splash wait takes no real time. The tests that need only a loaded window
// build it with ShellFixture instead. Each test makes its own session and platform, while the
// about window is reached through a global function and so has to be closed between tests.
class TestStartup : public QObject {
    Q_OBJECT
  private slots:
    void cleanup();
    void commaSeparatorAnsweredYes();
    void decliningEndsWithoutWindow_data();
    void decliningEndsWithoutWindow();
    void pointSeparatorAsksNothing();
    void splashWaitsForMoreThanTwoWholeSeconds();
    void splashReallyStaysTwoSeconds();
    void aboutWindowTextAndClick();
    void aboutCommand();
    void help_data();
    void help();
    void loadHandler();
    void unloadClosesEveryWindow();
    void helpWindowShowsTheGuide();
};

// Qt Test calls this after every test function, also after a failed one, so an about window left
// open cannot upset the next window count.
void TestStartup::cleanup() {
    closeAbout();
    QApplication::processEvents();
}

void TestStartup::commaSeparatorAnsweredYes() {
    TestPlatform t;
    t.separator.current = ",";
    // The answer has to be queued before Main runs, because the question is asked inside it.
    t.dialogs.answerYesNoCancel(Answer::Yes);
    Session session;
    // 10 is the starting time and 13 is already more than two seconds later, so the wait ends at
    // its first check.
    ScriptedClock clock{{10, 13}};
    std::unique_ptr<frmQuorvel> window = Main(session, t.platform, clock.clock());
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(t.dialogs.shown().size(), 1);
    QCOMPARE(t.dialogs.shown()[0].title, QString("Decimal Comma Warning!"));
    const QStringList lines = t.dialogs.shown()[0].text.split('\n');
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0],
             QString("Proper operation of this application requires the use of the DECIMAL POINT."));
    QCOMPARE(lines[1], QString("Your system is currently using the DECIMAL COMMA."));
    QCOMPARE(lines[2], QString());
    QCOMPARE(lines[3], QString("Do you wish to temporarily change this system setting to decimal point?"));
    QCOMPARE(lines[4], QString("(Upon exiting, this application will restore your setting.)"));
    QCOMPARE(lines[5],
             "(See HELP FILE or visit " + makerWebAddress() + " for instructions on how to change MANUALLY)");
    QCOMPARE(lines[6], QString());
    QCOMPARE(lines[7], QString("Press YES to change."));

    QCOMPARE(t.separator.current, QString("."));
    // The user's comma is kept in the session, which is where it must survive until the window
    // closes.
    QCOMPARE(session.SavedDecimal, std::string(","));
    // The numeric test follows the switched separator while the program runs.
    QCOMPARE(t.separator.numberFormat().decimal, '.');
    window->close();
    QCOMPARE(t.separator.current, QString(","));
    // The order matters: the point for the run first, then the user's comma on closing.
    QCOMPARE(t.separator.sets, (QStringList{".", ","}));
}

void TestStartup::decliningEndsWithoutWindow_data() {
    QTest::addColumn<Answer>("answer");
    QTest::newRow("No") << Answer::No;
    QTest::newRow("Cancel or closing the box") << Answer::Cancel;
}

void TestStartup::decliningEndsWithoutWindow() {
    QFETCH(Answer, answer);
    TestPlatform t;
    t.separator.current = ",";
    t.dialogs.answerYesNoCancel(answer);
    Session session;
    ScriptedClock clock{{0, 3}};
    const int before = visibleWindows();
    QVERIFY(!Main(session, t.platform, clock.clock()));
    QCOMPARE(visibleWindows(), before);
    QVERIFY(!aboutWindow());
    // No reading at all shows that the program gave up before the splash wait started.
    QCOMPARE(clock.reads, 0);
    QCOMPARE(t.separator.current, QString(","));
    // Comparing the current separator alone would miss a change that was made and then undone.
    QVERIFY(t.separator.sets.isEmpty());
}

void TestStartup::pointSeparatorAsksNothing() {
    TestPlatform t;
    Session session;
    ScriptedClock clock{{0, 3}};
    std::unique_ptr<frmQuorvel> window = Main(session, t.platform, clock.clock());
    QVERIFY(window);
    QVERIFY(t.dialogs.shown().isEmpty());
    window->close();
    // Closing writes the separator back even though start-up had nothing to change, hence one
    // entry rather than none.
    QCOMPARE(t.separator.sets, QStringList{"."});
}

void TestStartup::splashWaitsForMoreThanTwoWholeSeconds() {
    // t0 = 100; 100, 101 and 102 are within two seconds, 103 ends the wait.
    ScriptedClock clock{{100, 100, 101, 102, 102, 103, 104}};
    bool aboutShownDuringWait = true;
    SplashClock c = clock.clock();
    // Runs between clock readings. The flag is combined with its former value, so a single moment
    // without the about window leaves it false.
    c.pause = [&] {
        aboutShownDuringWait = aboutShownDuringWait && aboutWindow() && aboutWindow()->isVisible();
    };
    TestPlatform t;
    Session session;
    std::unique_ptr<frmQuorvel> window = Main(session, t.platform, c);
    QVERIFY(window);
    // One reading for the start and five checks: 100, 101, 102 and 102 are at most 2 seconds on,
    // 103 is 3 seconds on and ends the wait, and 104 is never read.
    QCOMPARE(clock.reads, 6);
    QVERIFY(aboutShownDuringWait);
    QVERIFY(!aboutWindow() || !aboutWindow()->isVisible());
}

void TestStartup::splashReallyStaysTwoSeconds() {
    QElapsedTimer timer;
    timer.start();
    waitOnSplash(systemSplashClock());
    // Counted in whole seconds, a wait begun at 10.9 starts from 10 and ends at 13.0, after 2.1
    // seconds. Only the lower bound is tested, as a busy machine may lengthen it.
    QVERIFY2(timer.elapsed() >= 2000, qPrintable(QString::number(timer.elapsed())));
}

void TestStartup::aboutWindowTextAndClick() {
    frmAbout* about = ShowAbout();
    QVERIFY(about->isVisible());
    QCOMPARE(about->lines(), (QStringList{"", "", "", "Quorvel", "", makerNoticeLine1(), "",
                                          makerNoticeLine2(), "", makerWebAddress()}));
    // A second call gives back the window already open instead of making another.
    QCOMPARE(ShowAbout(), about);
    QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier,
                      QPoint(about->width() - 10, about->height() - 10));
    // The window may go only once events have run, so this polls instead of checking at once.
    QTRY_VERIFY(!aboutWindow());
}

void TestStartup::aboutCommand() {
    ShellFixture f;
    QVERIFY(!f.w().mnuAbout->isEnabled());
    f.statePanel("1", "x");
    QVERIFY(f.w().mnuAbout->isEnabled());
    f.w().mnuAbout->trigger();
    QVERIFY(aboutWindow() && aboutWindow()->isVisible());
}

void TestStartup::help_data() {
    QTest::addColumn<bool>("inStartDir");
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("installed");
    QTest::newRow("help file in the start directory") << true << false << false;
    // With two copies present the start directory must win, so the second place is not even tried.
    QTest::newRow("help file in both places") << true << true << false;
    QTest::newRow("help file beside the program only") << false << true << false;
    QTest::newRow("help file in the installed share folder only") << false << false << true;
    QTest::newRow("help file missing") << false << false << false;
}

void TestStartup::help() {
    QFETCH(bool, inStartDir);
    QFETCH(bool, besideProgram);
    QFETCH(bool, installed);
    ShellFixture f;
    const QString source = qEnvironmentVariable("QUORVEL_TEST_SOURCE_DIR") + "/help/quorvel.hlp";
    const QString inStart = QDir(f.t.dir.path()).filePath("quorvel.hlp");
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath("quorvel.hlp");
    // The ".." is resolved here so that the path matches the one the program reports, which is
    // compared as text.
    const QString shareDir = QDir::cleanPath(programDir.filePath("../share/quorvel"));
    const QString inShare = QDir(shareDir).filePath("quorvel.hlp");
    // A file already in either place would spoil the rows that expect none. These checks also
    // return before the clean-up guard exists, so such a file is not deleted.
    QVERIFY2(!QFile::exists(beside), qPrintable(beside));
    QVERIFY2(!QFile::exists(inShare), qPrintable(inShare));
    if (inStartDir) QVERIFY2(QFile::copy(source, inStart), qPrintable(source));
    if (besideProgram) QVERIFY2(QFile::copy(source, beside), qPrintable(beside));
    if (installed) QVERIFY(QDir().mkpath(shareDir) && QFile::copy(source, inShare));
    // Runs on every way out from here on, including a failed check, so no copy leaks into the next
    // row. rmpath removes only empty folders.
    const auto removeCopies = qScopeGuard([&] {
        QFile::remove(beside);
        QFile::remove(inShare);
        QDir().rmpath(shareDir);
    });
    f.session.StartDir = f.t.dir.path().toStdString();
    f.w().mnuHelp->trigger();
    // The viewer records each path it is asked for, failed ones included, so the list shows both
    // the search order and that the search stops at the first file found.
    if (inStartDir) {
        QCOMPARE(f.t.help.paths, QStringList{inStart});
    } else if (besideProgram) {
        QCOMPARE(f.t.help.paths, (QStringList{inStart, beside}));
    } else {
        QCOMPARE(f.t.help.paths, (QStringList{inStart, beside, inShare}));
    }
    if (inStartDir || besideProgram || installed) {
        QVERIFY(f.t.dialogs.shown().isEmpty());
    } else {
        QCOMPARE(f.t.dialogs.messageTexts().size(), 1);
        QVERIFY(f.t.dialogs.messageTexts()[0].contains(QDir::toNativeSeparators(inStart)));
        QVERIFY(f.t.dialogs.messageTexts()[0].contains(QDir::toNativeSeparators(beside)));
    }
}

void TestStartup::loadHandler() {
    ShellFixture f;
    QCOMPARE(QString::fromStdString(f.session.StartDir), QDir::currentPath());
    QCOMPARE(f.session.CurVar, 1);
    // QCOMPARE on doubles allows a tiny relative difference, so these checks do not demand
    // equality to the last bit.
    QCOMPARE(f.session.pi, 4 * std::atan(1.0));
    QCOMPARE(f.session.halfpi, std::atan(1.0) + std::atan(1.0));
    QCOMPARE(f.session.e, std::exp(1.0));
    QCOMPARE(f.w().scriptEngine().valueOf("pi"), 4 * std::atan(1.0));
    QCOMPARE(f.w().scriptEngine().valueOf("e"), std::exp(1.0));
    QCOMPARE(f.w().lblVarNam->text(),
             QString("Enter the names of the independent variables, separated by commas:"));
    QCOMPARE(f.w().windowHandle()->title(), QString("Quorvel"));
    // Before a panel is stated the arrays hold a single element each.
    QCOMPARE(f.session.Coef.size(), std::size_t{1});
    QCOMPARE(f.session.FunVal.size(), std::size_t{1});
    QCOMPARE(f.session.X3.size(), std::size_t{1});
    QCOMPARE(interact::focused(), f.w().txtOrder);
    // The default order is selected along with the focus, so typing replaces it.
    QCOMPARE(f.w().txtOrder->selectedText(), QString("2"));
    QVERIFY(f.w().lstCoeff->font().fixedPitch());
    QCOMPARE(f.w().lstCoeff->font().family(), QString("Courier New"));

    // The script engine reports its errors in a message box titled Quorvel.
    QVERIFY(!f.w().scriptEngine().execute("x = 1 +"));
    QCOMPARE(f.t.dialogs.shown().size(), 1);
    QCOMPARE(f.t.dialogs.shown()[0].title, QString("Quorvel"));
    QVERIFY(!f.t.dialogs.shown()[0].text.isEmpty());
    // The extension object's errors reach the window's ierr.
    f.w().scriptObject().Acosh(0.5);
    // The inverse hyperbolic cosine is real only from 1 upwards, so 0.5 is out of its domain and
    // raises error 5.
    QCOMPARE(f.w().ierr, 5);
}

void TestStartup::unloadClosesEveryWindow() {
    ShellFixture f;
    f.statePanel("1", "x");
    // Gives the main window a second window to take down with it. The panel had to be stated
    // first, since the command is disabled until then.
    f.w().mnuAbout->trigger();
    QVERIFY(aboutWindow());
    f.w().close();
    QTRY_VERIFY(!aboutWindow());
    QCOMPARE(f.t.help.closes, 1);
    QCOMPARE(f.t.separator.sets, QStringList{QString()});
}

void TestStartup::helpWindowShowsTheGuide() {
    QtHelpViewer viewer;
    // A missing file must give false and leave no window behind, as the help command relies on
    // that result to try the next place.
    QVERIFY(!viewer.show(QDir::current().filePath("no-such-help.hlp")));
    QVERIFY(!viewer.window());
    QVERIFY(viewer.show(qEnvironmentVariable("QUORVEL_TEST_SOURCE_DIR") + "/help/quorvel.hlp"));
    QVERIFY(viewer.window() && viewer.window()->isVisible());
    QVERIFY(viewer.window()->toPlainText().contains("Stating a problem"));
    viewer.close();
    QTRY_VERIFY(!viewer.window());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
