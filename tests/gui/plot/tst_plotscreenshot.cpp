// The plot window as the user sees it: the data and fit along one variable, the residual map over
// two, the histogram, every residual against one variable, and several slices. With QUORVEL_PLOT_SCREENSHOTS
// set to a folder, each picture is saved there (scripts/screenshot.sh).

#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QSlider>
#include <QTest>

#include "PlotFixture.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestPlotScreenshot : public QObject {
    Q_OBJECT
  private slots:
    void pictures();
};

void TestPlotScreenshot::pictures() {
    PlotFixture f({25, 21, 11}, 3);
    f.w().resize(1000, 620);
    const QString folder = qEnvironmentVariable("QUORVEL_PLOT_SCREENSHOTS");
    const auto take = [&](const QString& name) {
        QApplication::processEvents();
        const QPixmap picture = f.w().grab();
        QVERIFY(!picture.isNull());
        if (!folder.isEmpty()) QVERIFY(picture.save(QDir(folder).filePath(name)));
    };
    f.w().sldAt[1]->setValue(15);
    take("screenshot-plot-slice.png");
    f.w().cboKind->setCurrentIndex(f.w().cboKind->findText("Residual map"));
    f.w().cboSecond->setCurrentIndex(f.w().cboSecond->findText("y"));
    take("screenshot-plot-map.png");
    f.w().cboKind->setCurrentIndex(f.w().cboKind->findText("Histogram of residuals"));
    take("screenshot-plot-histogram.png");
    f.w().cboKind->setCurrentIndex(f.w().cboKind->findText("All residuals"));
    take("screenshot-plot-residuals.png");
    f.w().cboKind->setCurrentIndex(f.w().cboKind->findText("Data and fit"));
    f.w().cboSecond->setCurrentIndex(f.w().cboSecond->findText("y"));
    take("screenshot-plot-slices.png");
}

QTEST_MAIN(TestPlotScreenshot)
#include "tst_plotscreenshot.moc"
