// The grid data windows as the user sees them: nothing cut short. With QUORVEL_SCREENSHOT_DIR
// set, their pictures are saved there (the import preview, the fill in progress, the table), on
// a ten-million-point grid.

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include "DataFixture.h"
#include "gui/data/frmDataTable.h"
#include "gui/data/frmFillFunction.h"
#include "gui/data/frmImportData.h"

using namespace quorvel;
using namespace quorvel::gui;

// Drives the import, fill and data table windows through a DataFixture the way a user would, and
// checks that visible buttons are wide enough for their captions. The first test passes one
// problem along: pasted text becomes session data, the panel gives it a new grid, the fill
// computes values on it, and Compute supplies the residuals the table sorts. The second test takes
// its data from a file instead and times the work. The picture directory also decides the grid
// size, so a run without it stays small.
class TestDataScreens : public QObject {
    Q_OBJECT
  private slots:
    void windows();
    void largeFile();
};

namespace {

// An empty result means that no pictures are wanted: save then writes nothing, and windows() takes
// the small grid.
QString shotDir() {
    return qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
}

// The window is drawn into a pixmap even when nothing is written, so a window that cannot be
// grabbed fails in every run.
void save(QWidget* w, const QString& name) {
    const QPixmap picture = w->grab();
    QVERIFY(!picture.isNull());
    if (!shotDir().isEmpty()) QVERIFY(picture.save(shotDir() + "/" + name));
}

void checkLabels(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A hidden widget may never have been laid out, so its width would say nothing about what
        // the user sees.
        if (!w->isVisible()) continue;
        if (qobject_cast<QPushButton*>(w))
            QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
    }
}

} // namespace

void TestDataScreens::windows() {
    DataFixture f;
    const bool large = !shotDir().isEmpty();
    // The import preview of a table pasted from a spreadsheet.
    QString table = "x\ty\tf\n";
    // Four x values and five y values give 20 rows in grid order, y fastest. The row for i = 1, j
    // = 2, for example, starts with 0.5 and 0.5.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            table += QString("%1\t%2\t%3\n")
                         .arg(i * 0.5)
                         .arg(j * 0.25)
                         .arg(std::exp(-i * 0.5) * std::sin(j * 0.25), 0, 'g', 12);
    QVERIFY(f.withDialog<frmImportData>(
        [&](frmImportData& d) {
            // The clipboard must hold the table before Ctrl+V is sent, and the box has the focus
            // so that the key does a real paste.
            QApplication::clipboard()->setText(table);
            d.txtData->setFocus();
            QTest::keyClick(d.txtData, Qt::Key_V, Qt::ControlModifier);
            d.readTextNow();
            // Pending layout and paint events are handled first, so that the widths measured and
            // the picture show the finished preview.
            QApplication::processEvents();
            checkLabels(&d);
            save(&d, "screenshot-import-preview.png");
            d.buttons->button(QDialogButtonBox::Ok)->click();
        },
        [&] { f.commands().mnuImportData->trigger(); }));
    QCOMPARE(f.session.NumData, 20);
    QVERIFY(interact::showAndActivate(&f.w()));

    // The fill, caught while it runs, on a grid of 3200 x 3125 points (200 x 125 without pictures).
    f.setField(f.w().txtTerms[0], "3");
    f.w().txtPoints[0]->setEnabled(true);
    // The small grid has 200 x 125 = 25,000 points.
    f.w().txtPoints[0]->setText(large ? "3200" : "200");
    interact::click(f.w().cmdNextVar);
    f.setField(f.w().txtTerms[1], "4");
    f.w().txtPoints[1]->setEnabled(true);
    f.w().txtPoints[1]->setText(large ? "3125" : "125");
    f.w().chkSpaced[1]->setChecked(true);
    f.w().chkSpaced[0]->setChecked(true);
    QVERIFY(f.w().ApplySpecs());
    // The window is built here rather than opened from the menu, so that onTick can be set before
    // the fill starts.
    frmFillFunction fill(f.session, f.t.dialogs, &f.w());
    fill.txtFormula->setText("Exp(-x) * Sin(y) + sh.Asinh(x*y)");
    fill.show();
    bool shot = false;
    fill.onTick = [&] {
        const int v = fill.barProgress->value();
        // The first tick with a bar value from 250 to 850 takes the picture, and shot keeps later
        // ticks from replacing it. With values 100, 300 and 500 the picture is taken at 300.
        if (!shot && v >= 250 && v <= 850) {
            shot = true;
            save(&fill, "screenshot-fill-progress.png");
        }
    };
    QVERIFY(fill.fill());
    // A small fill may end without a tick in that range, so the picture is demanded on the large
    // grid only.
    if (large) QVERIFY(shot);
    fill.close();

    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    f.commands().mnuDataTable->trigger();
    frmDataTable* w = f.commands().dataWindow();
    QVERIFY(w);
    w->sortByResidual();
    w->resize(900, 560);
    QApplication::processEvents();
    checkLabels(w);
    QVERIFY(w->lblLargest->text().contains("Largest |residual|"));
    save(w, "screenshot-data-table.png");
}

// With QUORVEL_BENCH_CSV naming bench_data's ten-million-row file: the preview reads it in full
// and OK makes it the problem.
void TestDataScreens::largeFile() {
    const QString path = qEnvironmentVariable("QUORVEL_BENCH_CSV");
    // Without the file the test is reported as skipped, not failed.
    if (path.isEmpty() || !QFile::exists(path)) QSKIP("QUORVEL_BENCH_CSV names no file");
    DataFixture f;
    // The answer to the file dialog has to be in place before the button that asks for it is
    // clicked.
    f.t.dialogs.answerOpenPath(path);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(f.withDialog<frmImportData>(
        [&](frmImportData& d) {
            d.cmdChooseFile->click();
            QVERIFY2(d.refusal().isEmpty(), qPrintable(d.refusal()));
            QApplication::processEvents();
            save(&d, "screenshot-import-file.png");
            d.buttons->button(QDialogButtonBox::Ok)->click();
        },
        [&] { f.commands().mnuImportData->trigger(); }));
    qInfo() << "import of" << path << "in" << clock.elapsed() << "ms";
    // The file must hold exactly this many rows; a shorter one fails here even if the import
    // itself succeeded.
    QCOMPARE(f.session.NumData, 10'000'000);
    QVERIFY(interact::showAndActivate(&f.w()));
    // Restarted so that the second time leaves out the import.
    clock.restart();
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    f.commands().mnuDataTable->trigger();
    frmDataTable* w = f.commands().dataWindow();
    f.t.guard.allowed = true; // the sort's progress dialog
    w->sortByResidual();
    // The permission ends with the sort, so it covers that one call.
    f.t.guard.allowed = false;
    qInfo() << "fit, table and sort in" << clock.elapsed() << "ms";
    QCOMPARE(w->model()->rowCount(), 10'000'000);
}

QTEST_MAIN(TestDataScreens)
#include "tst_datascreens.moc"
