// The data and residuals window: rows from the core, the largest residual, the sort by
// |residual|, the export and the evaluation of a points file.

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "DataFixture.h"
#include "gui/data/frmDataTable.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestDataTable : public QObject {
    Q_OBJECT
  private slots:
    void largestResidualAndSort();
    void followsTheResults();
    void exportAndEvaluateFile();
};

namespace {

// x on 5 values, y on 3, a plane fitted to values of which one point is lifted by 3.
void fitPlane(DataFixture& f) {
    f.statePanel("2", "x,y");
    f.setField(f.w().txtLL[0], "0");
    f.setField(f.w().txtUL[0], "4");
    f.setField(f.w().txtPoints[0], "5");
    interact::click(f.w().cmdNextVar);
    f.setField(f.w().txtLL[1], "0");
    f.setField(f.w().txtUL[1], "2");
    f.setField(f.w().txtPoints[1], "3");
    QVERIFY(f.w().ApplySpecs());
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 2; ++j)
            f.session.FunVal(i, j, 0, 0) = 1 + i + 2 * j + (i == 3 && j == 2 ? 3 : 0);
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
}

QString cell(frmDataTable& w, int row, int column) {
    return w.model()->data(w.model()->index(row, column)).toString();
}

} // namespace

void TestDataTable::largestResidualAndSort() {
    DataFixture f;
    fitPlane(f);
    f.commands().mnuDataTable->trigger();
    frmDataTable* w = f.commands().dataWindow();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->model()->rowCount(), 15);
    QCOMPARE(w->model()->columnCount(), 5);
    QCOMPARE(w->model()->headerData(4, Qt::Horizontal).toString(), QString("residual"));
    // Grid order: the last variable fastest.
    QCOMPARE(cell(*w, 1, 0), QString("0"));
    QCOMPARE(cell(*w, 1, 1), QString("1"));
    QCOMPARE(cell(*w, 11, 2), QString("11"));
    QVERIFY2(w->lblLargest->text().contains("at x=3, y=2 (row 12)"), qPrintable(w->lblLargest->text()));
    interact::click(w->cmdSortResidual);
    QCOMPARE(w->model()->headerData(0, Qt::Vertical).toString(), QString("12"));
    QCOMPARE(cell(*w, 0, 0), QString("3"));
    QCOMPARE(cell(*w, 0, 1), QString("2"));
    for (int r = 1; r < 15; ++r)
        QVERIFY(std::fabs(cell(*w, r - 1, 4).toDouble()) >= std::fabs(cell(*w, r, 4).toDouble()));
    // Sorting by a coordinate keeps the grid order among equal values.
    w->tblData->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(cell(*w, 0, 1), QString("0"));
    QCOMPARE(w->model()->headerData(1, Qt::Vertical).toString(), QString("4"));
}

void TestDataTable::followsTheResults() {
    DataFixture f;
    fitPlane(f);
    f.commands().mnuDataTable->trigger();
    frmDataTable* w = f.commands().dataWindow();
    QVERIFY(!cell(*w, 0, 3).isEmpty());
    // A changed degree clears the results; the table keeps its given values only.
    QVERIFY(interact::showAndActivate(&f.w()));
    interact::click(f.w().cmdPrevVar);
    f.setField(f.w().txtTerms[0], "2");
    QVERIFY(!f.session.ResultsReady);
    QVERIFY(cell(*w, 0, 3).isEmpty());
    QVERIFY(w->lblLargest->text().contains("No fit yet"));
    QVERIFY(!w->cmdSortResidual->isEnabled());
    interact::click(f.w().cmdCompute);
    QVERIFY(w->lblLargest->text().contains("Largest |residual|"));
    // A singular fit leaves no fitted values, and the table says why rather than "No fit yet".
    interact::click(f.w().cmdNextVar);
    f.setField(f.w().txtLL[1], "1");
    f.setField(f.w().txtUL[1], "1");
    interact::click(f.w().cmdCompute);
    QCOMPARE(f.listLines(), QStringList{"YIELDS SINGULAR MATRIX."});
    QVERIFY(cell(*w, 0, 3).isEmpty());
    QVERIFY2(w->lblLargest->text().contains("singular matrix"), qPrintable(w->lblLargest->text()));
}

void TestDataTable::exportAndEvaluateFile() {
    DataFixture f;
    fitPlane(f);
    f.commands().mnuDataTable->trigger();
    frmDataTable* w = f.commands().dataWindow();
    const QString out = f.t.path("table.csv");
    f.t.dialogs.answerSavePath(out);
    interact::click(w->cmdExport);
    QFile exported(out);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = exported.readAll().split('\n');
    QCOMPARE(lines.size(), 17); // header, 15 rows, the empty text after the last line feed
    QCOMPARE(lines[0], QByteArray("x,y,given,fitted,residual"));

    const QString points = f.t.path("points.csv"), values = f.t.path("values.csv");
    {
        QFile file(points);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x,y\n3,2\n0,0\n");
    }
    f.t.dialogs.answerOpenPath(points);
    f.t.dialogs.answerSavePath(values);
    interact::click(w->cmdEvaluateFile);
    QFile result(values);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QList<QByteArray> fitted = result.readAll().split('\n');
    QCOMPARE(fitted.size(), 3);
    QCOMPARE(fitted[1].toDouble(), f.session.FunVal(0, 0, 0, 0) - cell(*w, 0, 4).toDouble());
    QVERIFY(f.t.dialogs.messageTexts().isEmpty());
}

QTEST_MAIN(TestDataTable)
#include "tst_datatable.moc"
