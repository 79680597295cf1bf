// The values editor, the function editor and the evaluation window belong to the main window
// and open centred on it, wholly on its screen.

#include <QScreen>

#include "ShellFixture.h"
#include "gui/entry/frmFun.h"
#include "gui/entry/frmVars.h"
#include "gui/results/frmEvaluations.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

// Opens the window under test over the main window standing at mainAt, and gives it back.
using Opener = std::function<QWidget*(ShellFixture&)>;

QWidget* openValues(ShellFixture& f) {
    interact::click(f.w().cmdEditVars[0]);
    return f.w().entryWindows().valuesEditor();
}

QWidget* openFunction(ShellFixture& f) {
    f.t.dialogs.answerInput("0");
    interact::click(f.w().cmdEditFun);
    return f.w().entryWindows().functionEditor();
}

QWidget* openEvaluations(ShellFixture& f) {
    f.w().resultsWindows().ShowEvaluations();
    return f.w().resultsWindows().evaluationWindow();
}

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT
  private slots:
    void opensCentredOnTheMainWindow_data();
    void opensCentredOnTheMainWindow();
};

void TestWindowPlacement::opensCentredOnTheMainWindow_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("values editor") << 0;
    QTest::newRow("function editor") << 1;
    QTest::newRow("evaluation window") << 2;
}

void TestWindowPlacement::opensCentredOnTheMainWindow() {
    QFETCH(int, which);
    const Opener open = std::array<Opener, 3>{openValues, openFunction, openEvaluations}[std::size_t(which)];
    ShellFixture f;
    f.statePanel("1", "x");
    const QRect screen = f.w().screen()->availableGeometry();
    f.w().resize(600, 400);
    f.w().move(screen.center() - QPoint(300, 200) + QPoint(-40, 30));

    QWidget* window = open(f);
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->parentWidget(), &f.w());
    QVERIFY(window->isWindow());
    const QPoint offCentre = window->frameGeometry().center() - f.w().frameGeometry().center();
    // Within the frame's few pixels, which are known only once the window is shown.
    QVERIFY2(qAbs(offCentre.x()) <= 4 && qAbs(offCentre.y()) <= 4,
             qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QVERIFY(window->isEnabled());

    // Opened again over a main window pushed towards the screen's corner, it stays on the screen.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(interact::showAndActivate(&f.w()));
    f.w().move(screen.right() - 100, screen.bottom() - 80);
    window = open(f);
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    QVERIFY2(screen.contains(window->frameGeometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                      .arg(window->x())
                                                                      .arg(window->y())
                                                                      .arg(window->width())
                                                                      .arg(window->height())));
    window->close();
    QCOMPARE(f.t.dialogs.unexpected(), 0);
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
