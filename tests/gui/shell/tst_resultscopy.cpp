// Copying from the results list: Ctrl+C and the context menu give the selected lines, or all of
// them, without their trailing blanks, while the list keeps its lines exactly.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QTimer>
#include <QMenu>

#include "ShellFixture.h"
#include "gui/shell/DesktopShell.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

// One variable x on [0, 2] with three values and degree 1, fitted to 1, 2, 4.
void fitLine(ShellFixture& f) {
    f.statePanel("1", "x");
    f.setField(f.w().txtLL[0], "0");
    f.setField(f.w().txtUL[0], "2");
    f.setField(f.w().txtPoints[0], "3");
    f.session.FunVal(0, 0, 0, 0) = 1;
    f.session.FunVal(1, 0, 0, 0) = 2;
    f.session.FunVal(2, 0, 0, 0) = 4;
    interact::click(f.w().cmdCompute);
    QVERIFY(f.session.ResultsReady);
}

QString trimmedLines(const QStringList& lines) {
    QString text;
    for (QString line : lines) {
        while (line.endsWith(' '))
            line.chop(1);
        text += line + '\n';
    }
    return text;
}

} // namespace

class TestResultsCopy : public QObject {
    Q_OBJECT
  private slots:
    void ctrlCCopiesEveryLineWhenNoneIsSelected();
    void ctrlCCopiesTheSelectedLines();
    void contextMenuCopies();
};

void TestResultsCopy::ctrlCCopiesEveryLineWhenNoneIsSelected() {
    ShellFixture f;
    fitLine(f);
    const QStringList lines = f.listLines();
    QVERIFY(lines[7].endsWith(QString(255, ' ')));
    QApplication::clipboard()->clear();
    interact::click(f.w().lstCoeff);
    f.w().lstCoeff->clearSelection();
    QTest::keyClick(f.w().lstCoeff, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QCOMPARE(copied, trimmedLines(lines));
    QVERIFY(copied.contains("\n2.33333333333333\n1.5                     *(x-1)\n\n\n\n"));
    // The list itself keeps its blanks.
    QCOMPARE(f.listLines(), lines);
}

void TestResultsCopy::ctrlCCopiesTheSelectedLines() {
    ShellFixture f;
    fitLine(f);
    const QStringList lines = f.listLines();
    // A click on one line, then Shift+Down twice: three lines, as a person selects them.
    QListWidget* list = f.w().lstCoeff;
    const QPoint onRow =
        list->viewport()->mapTo(&f.w(), QPoint(20, list->visualItemRect(list->item(6)).center().y()));
    QTest::mouseClick(f.w().windowHandle(), Qt::LeftButton, Qt::NoModifier, onRow);
    QCOMPARE(list->currentRow(), 6);
    QTest::keyClick(f.w().lstCoeff, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.w().lstCoeff, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(f.w().lstCoeff->selectedItems().size(), 3);
    QTest::keyClick(f.w().lstCoeff, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QString("COEFFICIENTS:\n2.33333333333333\n1.5                     *(x-1)\n"));
    QCOMPARE(f.listLines(), lines);
}

void TestResultsCopy::contextMenuCopies() {
    ShellFixture f;
    const ResultsCopy& copy = DesktopShell::of(f.w())->resultsCopy;
    QCOMPARE(f.w().lstCoeff->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(f.w().lstCoeff->actions(), (QList<QAction*>{copy.copy, copy.selectAll}));
    // Nothing to copy before a report is listed.
    QVERIFY(!copy.copy->isEnabled());
    fitLine(f);
    QVERIFY(copy.copy->isEnabled());

    // A right click shows the two commands.
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                shown << interact::shownText(a->text());
            menu->close();
        }
    });
    QWidget* viewport = f.w().lstCoeff->viewport();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(20, 20),
                                 viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &rightClick);
    QCOMPARE(shown, (QStringList{"Copy", "Select All"}));
    QVERIFY(interact::showAndActivate(&f.w()));

    interact::click(f.w().lstCoeff);
    f.w().lstCoeff->setCurrentRow(0);
    copy.selectAll->trigger();
    QCOMPARE(f.w().lstCoeff->selectedItems().size(), f.w().lstCoeff->count());
    QApplication::clipboard()->clear();
    copy.copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), trimmedLines(f.listLines()));
    // Results cleared: nothing to copy again.
    f.setField(f.w().txtTerms[0], "2");
    QCOMPARE(f.w().lstCoeff->count(), 0);
    QVERIFY(!copy.copy->isEnabled());
}

QTEST_MAIN(TestResultsCopy)
#include "tst_resultscopy.moc"
