// The main window after a fit, as the user sees it: no caption or field cut short. With
// QUORVEL_SCREENSHOT set to a path, the window's picture is saved there (scripts/screenshot.sh).

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>

#include "ShellFixture.h"

using namespace quorvel;
using namespace quorvel::gui;

// One fit of two variables fills the coefficient list and the fields, then the visible labels and
// buttons are measured at a fixed window size. The picture is taken last, so a caption cut short
// fails the test before an image is written.
class TestScreenshot : public QObject {
    Q_OBJECT
  private slots:
    void windowAfterAFit();
};

void TestScreenshot::windowAfterAFit() {
    ShellFixture f;
    f.statePanel("2", "x,y");
    f.setField(f.w().txtLL[0], "0");
    f.setField(f.w().txtUL[0], "2");
    f.setField(f.w().txtPoints[0], "5");
    f.setField(f.w().txtTerms[0], "2");
    interact::click(f.w().cmdNextVar);
    f.setField(f.w().txtLL[1], "-1");
    f.setField(f.w().txtUL[1], "1");
    f.setField(f.w().txtPoints[1], "3");
    // The loop below reads the grid from X0 and X1, so the limits and point counts must be applied
    // first.
    QVERIFY(f.w().ApplySpecs());
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 2; ++j) {
            const double x = f.session.X0[std::size_t(i)], y = f.session.X1[std::size_t(j)];
            // The last term adds 0 to 0.03, for example 0.01 at i = 1, j = 2, where 5 % 4 is 1.
            f.session.FunVal(i, j, 0, 0) = 1 + x * x + 0.5 * y + 0.01 * ((i * 3 + j) % 4);
        }
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    // Pending layout events must run before the widths below mean anything.
    f.w().resize(760, 700);
    QApplication::processEvents();

    for (QWidget* w : f.w().findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))
            QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
    }
    const QPixmap picture = f.w().grab();
    QVERIFY(!picture.isNull());
    const QString path = qEnvironmentVariable("QUORVEL_SCREENSHOT");
    if (!path.isEmpty()) QVERIFY(picture.save(path));
}

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
