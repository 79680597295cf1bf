// The results windows open together over one problem, as a user meets them: each follows the
// results as they come and go, across an import of another problem and the editors' changes.

#include <QAction>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <qcustomplot.h>

#include "../details/DetailsFixture.h"
#include "gui/data/DataCommands.h"
#include "gui/data/frmDataTable.h"
#include "gui/codegen/frmExport.h"
#include "gui/data/frmFillFunction.h"
#include "gui/entry/EntryWindows.h"
#include "gui/entry/frmVars.h"
#include "gui/plot/PlotCommands.h"
#include "gui/plot/frmPlot.h"
#include "io/GridImport.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestTogether : public QObject {
    Q_OBJECT
  private slots:
    void beforeAnyProblemTheWindowsSayWhatIsMissing();
    void everyWindowEmptiesWhenResultsAreCleared();
    void theEditorsReshapingTablesUnderOpenWindows();
    void aScanOfAnotherProblemIsDropped();
    void aFillFromAFormulaClearsTheFitOfTheFormerValues();
    void screenshotOfTheWindowsTogether();
};

namespace {

struct Windows {
    frmFitDetails* details = nullptr;
    frmDegreeScan* scan = nullptr;
    frmPlot* plot = nullptr;
    frmDataTable* table = nullptr;
};

// Opens every results window from its menu item and runs a scan to its end.
Windows openAll(DetailsFixture& f) {
    Windows w;
    w.details = f.openDetails();
    w.scan = f.openScan();
    f.w().findChild<QAction*>("mnuPlot")->trigger();
    w.plot = plotWindow(f.w());
    f.w().dataCommands().mnuDataTable->trigger();
    w.table = f.w().dataCommands().dataWindow();
    if (w.scan && w.scan->startScan() && !QTest::qWaitFor([&] { return !w.scan->scanning(); }, 10000))
        w.scan = nullptr;
    return w;
}

bool importText(DetailsFixture& f, const char* text) {
    io::ImportedGrid grid;
    if (!io::importGridText(text, "pasted", io::ImportOptions{}, grid)) return false;
    std::vector<std::string> names = grid.names;
    if (names.empty()) names = {"x", "y"}; // the preview asks for them when there is no header
    return f.w().dataCommands().applyImport(std::move(grid), names);
}

} // namespace

void TestTogether::beforeAnyProblemTheWindowsSayWhatIsMissing() {
    DetailsFixture f;
    // A new user's first look at the table: its own text says why it is empty, with no box.
    f.w().dataCommands().mnuDataTable->trigger();
    frmDataTable* table = f.w().dataCommands().dataWindow();
    QVERIFY(table && table->isVisible());
    QVERIFY(f.t.dialogs.messageTexts().isEmpty());
    QCOMPARE(table->lblLargest->text(),
             QString("There is no grid yet: state the variables and their values, or import data, first."));
    QVERIFY(!table->cmdSortResidual->isEnabled());
    f.w().dataCommands().mnuExportData->trigger();
    QCOMPARE(f.t.dialogs.messageTexts(), QStringList{table->lblLargest->text()});
    // Choose degrees says the same, and starts nothing.
    frmDegreeScan* scan = f.openScan();
    QVERIFY(scan);
    QVERIFY(!scan->startScan());
    QCOMPARE(f.t.dialogs.messageTexts().size(), 2);
    QCOMPARE(f.t.dialogs.messageTexts().last(), table->lblLargest->text());
}

void TestTogether::everyWindowEmptiesWhenResultsAreCleared() {
    DetailsFixture f;
    QVERIFY(f.statedAndFitted());
    const Windows w = openAll(f);
    QVERIFY(w.details && w.scan && w.plot && w.table);
    QVERIFY(!w.details->figure("rSquared")->text().isEmpty());
    QVERIFY(w.plot->pltPlot->graphCount() > 0);
    QVERIFY(w.scan->cmdUse->isEnabled());

    QVERIFY(interact::showAndActivate(&f.w()));
    interact::click(f.w().cmdPrevVar);
    f.setField(f.w().txtTerms[0], "1");
    QVERIFY(!f.session.ResultsReady);
    QVERIFY(w.details->figure("rSquared")->text().isEmpty());
    QCOMPARE(w.plot->pltPlot->graphCount(), 0);
    QVERIFY(!w.plot->cboKind->isEnabled());
    QVERIFY(w.table->lblLargest->text().contains("No fit yet"));
    // The scan does not depend on the degrees: it stays, to choose from.
    QVERIFY(w.scan->cmdUse->isEnabled());
    for (QAction* a : {f.action("mnuFitDetails"), f.w().findChild<QAction*>("mnuPlot"),
                       f.w().findChild<QAction*>("mnuExport")})
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));

    interact::click(w.scan->cmdUse);
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    QVERIFY(!w.details->figure("rSquared")->text().isEmpty());
    QVERIFY(w.plot->pltPlot->graphCount() > 0);
    QVERIFY(w.table->lblLargest->text().contains("Largest |residual|"));

    // Closed meanwhile, the details window shows the figures of the fit it is opened on.
    const QString before = w.details->figure("coefficients")->text();
    w.details->close();
    QVERIFY(interact::showAndActivate(&f.w()));
    interact::click(f.w().cmdNextVar);
    f.setField(f.w().txtTerms[1], "0");
    interact::click(f.w().cmdCompute);
    QCOMPARE(f.openDetails(), w.details);
    QVERIFY(w.details->figure("coefficients")->text() != before);
    QCOMPARE(w.details->figure("coefficients")->text(),
             QString::number((f.session.Degree[0] + 1) * (f.session.Degree[1] + 1)));
    QVERIFY(f.t.dialogs.messageTexts().isEmpty());
}

void TestTogether::theEditorsReshapingTablesUnderOpenWindows() {
    DetailsFixture f;
    QVERIFY(f.statedAndFitted());
    const Windows w = openAll(f);
    QVERIFY(interact::showAndActivate(&f.w()));
    f.w().entryWindows().EditValues(0);
    frmVars* editor = f.w().entryWindows().valuesEditor();
    QVERIFY(editor);
    interact::click(editor->cmdDelete); // x loses a value: FunVal is made anew
    QCOMPARE(f.session.Points[0], 3);
    // Every kind of plot is drawn from the tables as they are now.
    for (int kind = 0; kind < w.plot->cboKind->count(); ++kind) {
        w.plot->cboKind->setCurrentIndex(kind);
        w.plot->sldAt[1]->setValue(0);
    }
    interact::click(w.table->cmdRefresh);
    QCOMPARE(w.table->model()->rowCount(), 16);
    interact::click(editor->cmdExit);
    f.t.dialogs.answerInput("2");
    f.w().entryWindows().AddValues(0);
    QCOMPARE(f.session.Points[0], 5);
    w.plot->cboKind->setCurrentIndex(0);
    interact::click(f.w().entryWindows().valuesEditor()->cmdExit);
    QVERIFY(interact::showAndActivate(&f.w()));
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    QCOMPARE(w.table->model()->rowCount(), 24);
    QVERIFY(w.plot->pltPlot->graphCount() > 0);
}

void TestTogether::aScanOfAnotherProblemIsDropped() {
    DetailsFixture f;
    QVERIFY(f.statedAndFitted());
    const Windows w = openAll(f);
    QVERIFY(w.scan->cmdUse->isEnabled());
    // A one-variable problem comes in: the scan of x and y must not put its degrees into t.
    QVERIFY(importText(f, "t,v\n0,1\n1,2\n2,5\n3,10\n4,17\n"));
    QVERIFY(!w.scan->cmdUse->isEnabled());
    QCOMPARE(w.scan->sorted()->rowCount(), 0);
    QVERIFY(w.scan->spnMax[0]->isVisibleTo(w.scan));
    QVERIFY(!w.scan->spnMax[1]->isVisibleTo(w.scan));
    QCOMPARE(w.scan->lblMax[0]->text(), QString("t:"));

    QVERIFY(w.scan->startScan());
    QTRY_VERIFY(!w.scan->scanning());
    QVERIFY(w.scan->cmdUse->isEnabled());
    interact::click(w.scan->cmdUse);
    QCOMPARE(f.w().txtTerms[0]->text(), QString("2"));
    QVERIFY(interact::showAndActivate(&f.w()));
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    QVERIFY2(w.scan->cmdUse->isEnabled(), "the same data: the scan still holds");

    // The chosen degrees go on into the exported polynomial.
    f.w().findChild<QAction*>("mnuExport")->trigger();
    auto* exporting = f.w().findChild<frmExport*>();
    QVERIFY(exporting && exporting->isVisible());
    exporting->cboLanguage->setCurrentIndex(exporting->cboLanguage->count() - 1); // plain text
    const QString file = f.t.path("t.txt");
    exporting->txtFile->setText(file);
    QVERIFY(exporting->cmdExport_Click());
    QFile exported(file);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QVERIFY(exported.readAll().contains("t: limits 0 to 4, center 2, degree 2"));

    // Other function values, fitted: the scan's figures are of the former ones.
    f.session.FunVal(2, 0, 0, 0) = 7;
    interact::click(f.w().cmdCompute);
    QVERIFY(!w.scan->cmdUse->isEnabled());
    QVERIFY(w.scan->lblStatus->text().contains("scan it again"));

    // Closed, the window does no work; shown again, it has caught up.
    QVERIFY(w.scan->startScan());
    QTRY_VERIFY(!w.scan->scanning());
    w.scan->close();
    QVERIFY(importText(f, "u,v,f\n0,0,1\n0,1,2\n1,0,3\n1,1,4\n2,0,5\n2,1,7\n"));
    QCOMPARE(f.openScan(), w.scan);
    QVERIFY(!w.scan->cmdUse->isEnabled());
    QCOMPARE(w.scan->lblMax[1]->text(), QString("v:"));
    QVERIFY(f.t.dialogs.messageTexts().isEmpty());
}

void TestTogether::aFillFromAFormulaClearsTheFitOfTheFormerValues() {
    DetailsFixture f;
    QVERIFY(f.statedAndFitted());
    const Windows w = openAll(f);
    QVERIFY(w.plot->pltPlot->graphCount() > 0);
    f.t.guard.allowed = true;
    bool filled = false;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<frmFillFunction*>(QApplication::activeModalWidget())) {
            d->txtFormula->setText("x * y");
            filled = d->fill();
            d->accept();
        } else if (QWidget* other = QApplication::activeModalWidget()) {
            other->close();
        }
    });
    f.w().dataCommands().mnuFillFunction->trigger();
    f.t.guard.allowed = false;
    QVERIFY(filled);
    QCOMPARE(f.session.FunVal(4, 3, 0, 0), 2.0);
    // The listed fit, the details, the plot and the residuals were of the former values.
    QVERIFY(!f.session.ResultsReady);
    QCOMPARE(f.w().lstCoeff->count(), 0);
    QVERIFY(w.details->figure("rSquared")->text().isEmpty());
    QCOMPARE(w.plot->pltPlot->graphCount(), 0);
    QVERIFY(w.table->lblLargest->text().contains("No fit yet"));
    QCOMPARE(w.table->model()->data(w.table->model()->index(19, 2)).toString(), QString("2"));
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    QVERIFY(w.plot->pltPlot->graphCount() > 0);
}

// With QUORVEL_SCREENSHOT_TOGETHER set to a PNG path, a matrix pasted in, fitted, and every
// results window open over the screen, drawn by the window system (run it under Xvfb).
void TestTogether::screenshotOfTheWindowsTogether() {
    const QString out = qEnvironmentVariable("QUORVEL_SCREENSHOT_TOGETHER");
    if (out.isEmpty()) QSKIP("QUORVEL_SCREENSHOT_TOGETHER is not set");
    DetailsFixture f;
    QVERIFY(importText(f, ",-1,0,1,2\n0,-0.84,0,0.84,0.91\n0.5,-0.51,0,0.51,0.55\n1,-0.31,0,0.31,0.33\n"
                          "1.5,-0.19,0,0.19,0.20\n2,-0.11,0,0.11,0.12\n"));
    QVERIFY(interact::showAndActivate(&f.w()));
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
    const Windows w = openAll(f);
    QVERIFY(w.details && w.scan && w.plot && w.table);
    f.w().move(0, 0);
    w.plot->setGeometry(660, 20, 620, 420);
    w.details->setGeometry(660, 470, 620, 520);
    w.scan->setGeometry(0, 560, 650, 440);
    w.table->setGeometry(20, 330, 600, 220);
    for (QWidget* window : std::initializer_list<QWidget*>{w.table, w.scan, w.details, w.plot})
        window->raise();
    QTest::qWait(500);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(screen.save(out));

    // The same windows once a changed degree has cleared the results (saved beside it).
    QVERIFY(interact::showAndActivate(&f.w()));
    f.setField(f.w().txtTerms[0], "2");
    QVERIFY(!f.session.ResultsReady);
    for (QWidget* window : std::initializer_list<QWidget*>{w.table, w.scan, w.details, w.plot})
        window->raise();
    QTest::qWait(500);
    QString cleared = out;
    cleared.replace(".png", "-cleared.png");
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(cleared));
}

QTEST_MAIN(TestTogether)
#include "tst_together.moc"
