// The values editor over the main window with ten million values, scrolled to the middle and
// a value being typed: it opens, its cells show whole numbers, and the entry box stands over
// its cell. With QUORVEL_SCREENSHOT_VALUES set to a path, the screen's picture is saved there
// (scripts/screenshot.sh).

#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>

#include "../shell/ShellFixture.h"
#include "gui/entry/frmVars.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestValuesScreenshot : public QObject {
    Q_OBJECT
  private slots:
    void tenMillionValues();
};

void TestValuesScreenshot::tenMillionValues() {
    const int count = 10'000'000;
    ShellFixture f;
    f.statePanel("1", "x");
    f.setField(f.w().txtLL[0], "0");
    f.setField(f.w().txtUL[0], "1");
    f.setField(f.w().txtPoints[0], QString::number(count));
    interact::click(f.w().cmdEditVars[0]);
    frmVars* editor = f.w().entryWindows().valuesEditor();
    QVERIFY(editor && QTest::qWaitForWindowActive(editor));
    QTableView* grid = editor->MSFlexGridVars;
    QCOMPARE(grid->model()->rowCount(), count);

    const int row = 5'000'003;
    grid->scrollTo(editor->cell(row, 1), QAbstractItemView::PositionAtCenter);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(editor->cell(row, 1)).center());
    QCOMPARE(editor->currentRow(), row);
    interact::typeText("0.333333333333333");
    QCOMPARE(f.session.X0[std::size_t(row)], 0.333333333333333);
    const QRect view(grid->viewport()->mapTo(editor, QPoint(0, 0)), grid->viewport()->size());
    QVERIFY(view.contains(editor->txtDataEntry->geometry()));
    QCOMPARE(editor->cellText(row + 1, 1), QString("0.500000450000045"));
    QVERIFY(grid->sizeHintForIndex(editor->cell(row + 1, 1)).width() <= grid->columnWidth(1));
    QApplication::processEvents();

    const QString path = qEnvironmentVariable("QUORVEL_SCREENSHOT_VALUES");
    if (!path.isEmpty()) {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(!screen.isNull());
        QVERIFY(screen.save(path));
    }
    interact::click(editor->cmdExit);
}

QTEST_MAIN(TestValuesScreenshot)
#include "tst_valuesscreenshot.moc"
