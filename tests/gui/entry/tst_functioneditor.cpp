/*
 * Tests the function editor, the window that walks through the grid of variable values and takes a
 * function value at each point. The tests run against a fake host that records what the editor
 * does to the main window: whether it is enabled, which count fields are locked and which spacing
 * boxes are checked. A test queues answers for the starting-set prompt, opens the editor, then
 * sends clicks and keys and compares the boxes with the host's tables. The usual problem has x =
 * -5, 0, 5 and y = -5, 5, so its last point is 2,1.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "EntryFixture.h"
#include "gui/entry/frmFun.h"
#include "support/Interact.h"

using namespace quorvel;
using namespace quorvel::gui;

class FunctionEditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHost> host_;
    // Declared after host_, so that it would be destroyed before it, members going in reverse
    // order.
    std::unique_ptr<EntryWindows> windows_;

    // Looked up afresh on every call and null when no editor is open, as after an empty answer or
    // once the window is destroyed.
    frmFun* editor() const { return windows_->functionEditor(); }
    // Answers the starting-set prompt with each text in turn and opens the editor.
    bool open(const QStringList& answers) {
        // All answers must be queued before EditFunction, which asks its questions before it
        // returns.
        for (const QString& a : answers)
            host_->test.dialogs.answerInput(a);
        windows_->EditFunction();
        // A command that ended without a window gives false here, so the caller's QVERIFY stops
        // the test before a null editor is used.
        return editor() && QTest::qWaitForWindowActive(editor());
    }
    QString shownPoint() const {
        QStringList parts;
        // LastVar is the index of the last variable, not the count, hence <=. The boxes' raw text
        // is joined, so blanks or decimals typed by the user would show up in the result.
        for (std::size_t k = 0; k <= static_cast<std::size_t>(host_->s.LastVar); ++k)
            parts << editor()->txtFunIndex[k]->text();
        return parts.join(",");
    }
    int prompts() const {
        int n = 0;
        // Counts the times a starting set was asked for; messages and other kinds of dialog are
        // passed over.
        for (const auto& d : host_->test.dialogs.shown())
            if (d.kind == "input") ++n;
        return n;
    }

  private slots:
    // Qt Test runs this before each test function and each data row, so no test sees the tables or
    // dialogs of another.
    void init() { startEditors(host_, windows_); }
    void cleanup() { finishEditors(host_, windows_); }

    void opensOnTheStartingPointReadyForTyping() {
        QVERIFY(open({"0,0"}));
        frmFun* w = editor();
        QCOMPARE(w->windowTitle(), QString("Enter/Edit values of function"));
        QCOMPARE(host_->test.dialogs.shown().first().title, QString("Review of function"));
        QCOMPARE(host_->test.dialogs.shown().first().text,
                 QString("Enter indices of starting set, separated by commas:"));
        QCOMPARE(host_->mainEnabled, false);
        // Both counts are locked, not just one, because the function table has a dimension for
        // each variable.
        QCOMPARE(host_->pointsEnabled[0], false);
        QCOMPARE(host_->pointsEnabled[1], false);
        QCOMPARE(w->lblVar[0]->text(), QString("x("));
        QCOMPARE(w->lblVar[1]->text(), QString("y("));
        QCOMPARE(w->txtVar[0]->text(), QString("-5"));
        QCOMPARE(w->txtVar[1]->text(), QString("-5"));
        QVERIFY(w->txtFun->hasFocus());
        // The old value is selected, so the first key typed replaces it.
        QCOMPARE(w->txtFun->selectedText(), QString("0"));
        QVERIFY(!w->txtFunIndex[2]->isVisible() && !w->lblVar[2]->isVisible());
        QVERIFY(w->lblComma[0]->isVisible() && !w->lblComma[1]->isVisible());
        QCOMPARE(w->cmdIncFunIndex->toolTip(), QString("Add the number of units show on the right"));
        QCOMPARE(w->cmdDecIndex[1]->toolTip(), QString("Subtract the number of units show on the right"));
        // Right-aligned against ")=": the shown boxes take the last places, "f(" just before them.
        QCOMPARE(w->txtFunIndex[1]->geometry().right() + 1, w->Label5->x());
        QCOMPARE(w->lblFun->geometry().right() + 1, w->txtFunIndex[0]->x());
    }

    void numberAndEnterWalkTheGrid() {
        QVERIFY(open({"0,0"}));
        frmFun* w = editor();
        // The last index runs fastest and carries into the one before it: after 0,1 comes 1,0.
        // Three x values times two y values make six points, so the sixth Return wraps to 0,0.
        const QStringList visits{"0,1", "1,0", "1,1", "2,0", "2,1", "0,0"};
        int typed = 1;
        for (const QString& next : visits) {
            // The digits replace the selected old value; the loop types 1.5 at 0,0, then 2.5 at
            // 0,1, up to 6.5 at 2,1.
            QTest::keyClicks(w->txtFun, QString::number(typed) + ".5");
            QTest::keyClick(w->txtFun, Qt::Key_Return);
            QCOMPARE(shownPoint(), next);
            ++typed;
        }
        // Every point holds what was typed there, in the order of the walk.
        QCOMPARE(host_->s.FunVal(0, 0, 0, 0), 1.5);
        QCOMPARE(host_->s.FunVal(0, 1, 0, 0), 2.5);
        QCOMPARE(host_->s.FunVal(1, 0, 0, 0), 3.5);
        QCOMPARE(host_->s.FunVal(2, 1, 0, 0), 6.5);
        QCOMPARE(w->txtFun->text(), QString("1.5"));
        QCOMPARE(w->txtFun->selectedText(), QString("1.5"));
        QCOMPARE(w->txtVar[0]->text(), QString("-5"));

        // Stepping back from the first point wraps to the last one, where x and y are both 5 and
        // the sixth number was stored.
        interact::click(w->cmdDecFunIndex);
        QCOMPARE(shownPoint(), QString("2,1"));
        QCOMPARE(w->txtFun->text(), QString("6.5"));
        QCOMPARE(w->txtVar[0]->text(), QString("5"));
        QCOMPARE(w->txtVar[1]->text(), QString("5"));
        interact::click(w->cmdIncFunIndex);
        QCOMPARE(shownPoint(), QString("0,0"));
    }

    void startingSetsAreAskedAgainUntilTheyFit() {
        // Too large, rounds too large, negative, too few pieces; then 1.6 starts at 2.
        QVERIFY(open({"3,0", "2.4,0", "-1,0", "1", "1.6,0"}));
        QCOMPARE(prompts(), 5);
        QCOMPARE(host_->s.FunIndex[0], 2);
        // The box keeps the typed 1.6 while the session already works with index 2.
        QCOMPARE(editor()->txtFunIndex[0]->text(), QString("1.6"));
        QCOMPARE(editor()->txtVar[0]->text(), QString("5"));
    }

    void anEmptyAnswerEndsTheCommand() {
        // open() is not used because no window is expected; the command must also unlock what it
        // had locked.
        host_->test.dialogs.answerInput("");
        windows_->EditFunction();
        QVERIFY(!editor());
        QCOMPARE(host_->mainEnabled, true);
        QCOMPARE(host_->pointsEnabled[0], true);
    }

    void indicesShowAsTypedUntilTheFirstStep() {
        QVERIFY(open({" 1, 1"}));
        frmFun* w = editor();
        QCOMPARE(w->txtFunIndex[0]->text(), QString(" 1"));
        QCOMPARE(w->txtVarIndex[1]->text(), QString(" 1"));
        // From 1,1 the step carries to 2,0, and the boxes are rewritten with plain indices,
        // without the blanks.
        QTest::keyClick(w->txtFun, Qt::Key_Return);
        QCOMPARE(shownPoint(), QString("2,0"));
        QCOMPARE(w->txtVarIndex[0]->text(), QString("2"));
    }

    void oneVariableStepsWithoutCarry() {
        QVERIFY(open({"2,0"}));
        frmFun* w = editor();
        // A marked value at the point about to be reached shows that the step reads the table
        // again.
        host_->s.FunVal(0, 0, 0, 0) = 42;
        interact::click(w->cmdIncIndex[0]); // from its last index to 0; y keeps its index
        QCOMPARE(shownPoint(), QString("0,0"));
        QCOMPARE(w->txtVarIndex[0]->text(), QString("0"));
        QCOMPARE(w->txtVar[0]->text(), QString("-5"));
        QCOMPARE(w->txtFun->text(), QString("42"));
        // y has two values, so one step back from index 0 wraps to 1; x stays at 0.
        interact::click(w->cmdDecIndex[1]);
        QCOMPARE(shownPoint(), QString("0,1"));
        // The variable's shown value was written back with its handler active.
        QCOMPARE(host_->spaced[1], false);
    }

    void anOutOfRangeIndexCannotBeLeft() {
        QVERIFY(open({"0,0"}));
        frmFun* w = editor();
        interact::click(w->txtFunIndex[0]);
        QVERIFY(w->txtFunIndex[0]->hasFocus());
        // x has indices 0 to 2, so this entry is out of range and must hold the focus until it is
        // corrected.
        interact::typeText("9");
        QCOMPARE(w->txtVarIndex[0]->text(), QString("0")); // nothing follows an index out of range
        interact::pressTab();
        QVERIFY(w->txtFunIndex[0]->hasFocus());
        interact::click(w->cmdIncFunIndex);
        QVERIFY(w->txtFunIndex[0]->hasFocus());
        // A step from 0,0 would have raised y's index to 1, so the 0 shows that the button did
        // nothing.
        QCOMPARE(host_->s.FunIndex[1], 0);
        // Leaving through the exit button is refused as well, and the editor must still exist.
        interact::click(w->cmdExit);
        QVERIFY(editor());
        interact::replaceText("1");
        QCOMPARE(w->txtVarIndex[0]->text(), QString("1"));
        QCOMPARE(w->txtVar[0]->text(), QString("0"));
        interact::pressTab();
        QVERIFY(!w->txtFunIndex[0]->hasFocus());
    }

    void typingAVariablesValueStoresItAndUnchecksSpacing() {
        QVERIFY(open({"1,0"}));
        frmFun* w = editor();
        interact::click(w->txtVar[0]);
        QCOMPARE(w->txtVar[0]->selectedText(), QString("0"));
        interact::typeText("0.75");
        // Index 1 was chosen on opening, so the number belongs in the middle x value. x stops
        // being evenly spaced, while y keeps its check mark.
        QCOMPARE(host_->s.X0[1], 0.75);
        QCOMPARE(host_->spaced[0], false);
        QCOMPARE(host_->spaced[1], true);
    }

    void typedValuesSurviveTheNextEditFunction() {
        host_->s.ValuesGiven[1] = true;
        host_->spaced[1] = false;
        host_->s.X1 = {10, 20};
        // Stale numbers for x, whose spacing is still checked, so that they must be replaced by
        // values computed from the limits.
        host_->s.X0 = {7, 7, 7};
        QVERIFY(open({"0,1"}));
        QCOMPARE(host_->s.X0, std::vector<double>({-5, 0, 5})); // regenerated
        QCOMPARE(host_->s.X1, std::vector<double>({10, 20}));   // typed, kept
        QCOMPARE(editor()->txtVar[1]->text(), QString("20"));
    }

    void doneAndTheCloseBoxDestroyTheWindow() {
        QVERIFY(open({"0,0"}));
        // QPointer turns null when its object dies, so the test can ask about the window after it
        // is gone.
        QPointer<frmFun> w = editor();
        interact::click(w->cmdExit);
        flushDeletes();
        QVERIFY(w.isNull());
        QCOMPARE(host_->mainEnabled, true);
        QVERIFY(open({"0,1"}));
        w = editor();
        w->close();
        flushDeletes();
        QVERIFY(w.isNull());
        QCOMPARE(host_->mainEnabled, true);
    }

    void layoutForOneToFourVariables_data() {
        QTest::addColumn<int>("variables");
        for (int n = 1; n <= 4; ++n)
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void layoutForOneToFourVariables() {
        QFETCH(int, variables);
        const std::vector<std::string> names{"a", "b", "c", "d"};
        // A single variable gets five values and several get two apiece, which keeps the table
        // small at four dimensions.
        host_->problem(std::vector<std::string>(names.begin(), names.begin() + variables),
                       std::vector<int>(static_cast<std::size_t>(variables), variables == 1 ? 5 : 2));
        QStringList start;
        for (int k = 0; k < variables; ++k)
            start << "0";
        QVERIFY(open({start.join(",")}));
        frmFun* w = editor();
        const auto n = static_cast<std::size_t>(variables);
        // The last box always stands against ")=", the others to its left, "f(" before the first.
        QCOMPARE(w->txtFunIndex[n - 1]->geometry().right() + 1, w->Label5->x());
        // Written as k + 1 < n so that one variable gives no pass at all; a lone box has no comma
        // after it.
        for (std::size_t k = 0; k + 1 < n; ++k) {
            QVERIFY(w->lblComma[k]->isVisible());
            QCOMPARE(w->lblComma[k]->x(), w->txtFunIndex[k]->geometry().right() + 1);
            QCOMPARE(w->lblComma[k]->geometry().right() + 1, w->txtFunIndex[k + 1]->x());
        }
        // Commas from n - 1 on must be hidden: three variables use commas 0 and 1, and one
        // variable uses none.
        for (std::size_t c = n - 1; c < w->lblComma.size(); ++c)
            QVERIFY(!w->lblComma[c]->isVisible());
        QCOMPARE(w->lblFun->geometry().right() + 1, w->txtFunIndex[0]->x());
        for (std::size_t k = 0; k < w->txtVar.size(); ++k)
            QCOMPARE(w->txtVar[k]->isVisible(), k < n);
    }
};

QTEST_MAIN(FunctionEditorTest)
#include "tst_functioneditor.moc"
