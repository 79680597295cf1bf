/*
 * Drives the window that evaluates a fitted polynomial at a typed point, through clicks and keys
 * as a user would. Each test puts a problem into a fresh fixture's session, opens the window,
 * types coordinates and computes, then compares the estimate shown with the point, offset and
 * result left in the session and with the variables in the script engine. The session outlives the
 * window, so the tests that close and reopen it look there for what is remembered. Windows are
 * deleted late, so the deferred deletions are flushed by hand before a test looks for a destroyed
 * window and between tests.
 */
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ResultsFixture.h"
#include "support/Interact.h"
#include "gui/results/frmEvaluations.h"

using namespace quorvel;
using namespace quorvel::gui;

class EvaluationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ResultsFixture> f_;

    // One variable x centred at 2 with 1 + 3u + 0.5u^2.
    void quadraticInX() {
        // The center is 2, so u = x - 2 in every estimate that the tests using this polynomial
        // expect.
        f_->fitted({"x"}, {2}, {2});
        f_->session.Coef(0, 0, 0, 0) = 1;
        f_->session.Coef(1, 0, 0, 0) = 3;
        f_->session.Coef(2, 0, 0, 0) = 0.5;
    }

    frmEvaluations* open() {
        f_->windows->ShowEvaluations();
        frmEvaluations* w = f_->windows->evaluationWindow();
        // A window that can't be activated would not get the typed keys, so it counts as not
        // opened; callers check for null before they use the result.
        if (w && !interact::showAndActivate(w)) return nullptr;
        return w;
    }

    // As a person does it: click into the field and type over what it holds.
    static void type(QLineEdit* field, const QString& text) {
        interact::click(field);
        interact::replaceText(text);
    }

    void closeAndFlush() {
        // Precondition: the window is open, as the pointer is used at once.
        QPointer<frmEvaluations> w = f_->windows->evaluationWindow();
        w->close();
        // Closing only schedules the deletion; sending the deferred deletes now makes the next
        // open() build a new window from the session.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private slots:
    void init() { f_ = std::make_unique<ResultsFixture>(); }
    void cleanup() {
        QCOMPARE(f_->dialogs.unexpected(), 0);
        f_.reset();
        // Windows that scheduled their own deletion while the fixture went down are destroyed
        // here, before the next test makes its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void opensWithItsCaptionsAndOnlyTheProblemsRows() {
        f_->fitted({"x", "y"}, {1, 1}, {0, 0});
        // The 7 and 8 lie on axes that a problem in x and y does not have; they must neither show
        // up nor be overwritten.
        f_->session.EvalPoint = {1.5, -0.25, 7, 8};
        frmEvaluations* w = open();
        QVERIFY(w);

        QCOMPARE(w->windowTitle(), QString("Estimates"));
        QVERIFY(!w->isModal());
        QCOMPARE(w->windowModality(), Qt::NonModal);
        QCOMPARE(w->fraEval->title(), QString("Evaluation Point"));
        QCOMPARE(w->fraEval->toolTip(), QString("Enter values for each variable"));
        QCOMPARE(w->lblAppr->text(), QString("Estimate="));
        QCOMPARE(w->lblApprox->text(), QString());
        QCOMPARE(interact::shownText(w->cmdCompute->text()), QString("Compute"));
        QCOMPARE(w->cmdCompute->toolTip(), QString("Evaluate approximation and function"));
        QVERIFY(w->lblVarx[0]->font().bold());

        QCOMPARE(w->lblVarx[0]->text(), QString("x="));
        QCOMPARE(w->lblVarx[1]->text(), QString("y="));
        QCOMPARE(w->txtVarx[0]->text(), QString("1.5"));
        QCOMPARE(w->txtVarx[1]->text(), QString("-0.25"));
        // The window has a row for more variables than this problem uses, so the loop also checks
        // that the surplus rows are hidden.
        for (int k = 0; k < w->lblVarx.size(); ++k) {
            QCOMPARE(w->lblVarx[k]->isVisible(), k <= 1);
            QCOMPARE(w->txtVarx[k]->isVisible(), k <= 1);
        }

        // The offsets of the variables the problem does not have stay 0.
        interact::click(w->cmdCompute);
        // QCOMPARE's tolerance for doubles is relative, so against 0.0 only zero itself passes.
        QCOMPARE(f_->session.EvalOffset[2], 0.0);
        QCOMPARE(f_->session.EvalOffset[3], 0.0);
        QCOMPARE(f_->session.EvalPoint[2], 7.0);
    }

    void computeShowsTheEstimate() {
        quadraticInX();
        frmEvaluations* w = open();
        QVERIFY(w);
        type(w->txtVarx[0], "4");
        interact::click(w->cmdCompute);
        // x = 4 gives u = 2, and 1 + 3*2 + 0.5*4 = 9.
        QCOMPARE(w->lblApprox->text(), QString("9"));
        QCOMPARE(f_->session.EvalPoint[0], 4.0);
        QCOMPARE(f_->session.EvalOffset[0], 2.0);
        QCOMPARE(f_->session.EvalResult, 9.0);
        // The coordinate reached the engine under the variable's name; x is also the
        // extension object's member.
        QCOMPARE(f_->engine.valueOf("x"), 4.0);
        QCOMPARE(f_->sh.x, 4.0);
        QVERIFY(f_->engineErrors.isEmpty());

        // Enter in a field computes too.
        type(w->txtVarx[0], "0");
        QTest::keyClick(w->txtVarx[0], Qt::Key_Return);
        // x = 0 gives u = -2, and 1 - 6 + 2 = -3.
        QCOMPARE(w->lblApprox->text(), QString("-3"));
    }

    void thePointOfTheCentersGivesTheConstantExactly() {
        // With each coordinate equal to its center every offset is 0, so all terms but the
        // constant vanish.
        f_->fitted({"x", "y", "z"}, {2, 1, 3}, {0.1, -7.3, 1e-3});
        Table4& c = f_->session.Coef;
        // The divisors run over distinct values from 1 to 27, so no coefficient is 0 and an offset
        // that was not quite 0 would disturb the result.
        for (int p2 = 0; p2 <= 3; ++p2)
            for (int p1 = 0; p1 <= 1; ++p1)
                for (int p0 = 0; p0 <= 2; ++p0)
                    c(p0, p1, p2, 0) = 1.0 / (1 + p0 + 3 * p1 + 7 * p2);
        c(0, 0, 0, 0) = 0.1 + 0.2; // not a short decimal
        frmEvaluations* w = open();
        QVERIFY(w);
        type(w->txtVarx[0], "0.1");
        type(w->txtVarx[1], "-7.3");
        type(w->txtVarx[2], "1E-3");
        interact::click(w->cmdCompute);
        QCOMPARE(f_->session.EvalResult, 0.1 + 0.2);
        // The sum is stored as a double slightly above 0.3; the session keeps that value while the
        // label shows a rounded text.
        QCOMPARE(w->lblApprox->text(), QString("0.3"));
    }

    // What a field holds is read by its leading number; the field keeps the typed text until
    // the window is opened again, and then shows the number evaluated.
    void typedTextIsReadByItsLeadingNumber_data() {
        // The columns are the text typed, the number read from it, the field's text after
        // reopening, and the estimate of the quadratic at that number.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("point");
        QTest::addColumn<QString>("reopened");
        QTest::addColumn<QString>("estimate");
        // An empty field counts as 0, so u = -2 and the estimate is -3, the same as for text
        // without a number.
        QTest::newRow("empty") << "" << 0.0 << "0"
                               << "-3";
        QTest::newRow("no number") << "abc" << 0.0 << "0"
                                   << "-3";
        // u = 0.5 gives 1 + 1.5 + 0.125 = 2.625; the trailing zero is lost only on reopening, when
        // the field is filled from the number.
        QTest::newRow("trailing zero") << "2.50" << 2.5 << "2.5"
                                       << "2.625";
        // Blanks are skipped even between digits, and reading stops at the first letter that can't
        // belong to the number: 12, so u = 10 and 1 + 30 + 50 = 81.
        QTest::newRow("blanks and text after") << " 1 2xyz" << 12.0 << "12"
                                               << "81";
        // D introduces an exponent just as E does: -0.1, so u = -2.1 and 1 - 6.3 + 2.205 = -3.095.
        QTest::newRow("exponent D") << "-1D-1" << -0.1 << "-0.1"
                                    << "-3.095";
    }
    void typedTextIsReadByItsLeadingNumber() {
        QFETCH(QString, typed);
        QFETCH(double, point);
        QFETCH(QString, reopened);
        QFETCH(QString, estimate);
        quadraticInX();
        // Starting from 5, a row that expects 0 can't pass merely because the point was never
        // stored.
        f_->session.EvalPoint[0] = 5;
        frmEvaluations* w = open();
        QVERIFY(w);
        QCOMPARE(w->txtVarx[0]->text(), QString("5"));
        type(w->txtVarx[0], typed);
        QCOMPARE(w->txtVarx[0]->text(), typed);
        interact::click(w->cmdCompute);
        QCOMPARE(f_->session.EvalPoint[0], point);
        QCOMPARE(w->lblApprox->text(), estimate);
        QCOMPARE(w->txtVarx[0]->text(), typed);

        closeAndFlush();
        w = open();
        QVERIFY(w);
        QCOMPARE(w->txtVarx[0]->text(), reopened);
        // The point is remembered across windows, but the estimate is not: it appears only after a
        // Compute.
        QCOMPARE(w->lblApprox->text(), QString());
    }

    void aCoordinateTooLargeIsRefusedAndChangesNothing() {
        f_->fitted({"x", "y"}, {1, 1}, {1, 1});
        f_->session.Coef(1, 1, 0, 0) = 2;
        // The state is that of an earlier evaluation at (3, 4): offsets 2 and 3 from the centers
        // of 1, and 2*2*3 = 12.
        f_->session.EvalPoint = {3, 4, 0, 0};
        f_->session.EvalOffset = {2, 3, 0, 0};
        f_->session.EvalResult = 12;
        // Only y is set in the engine, so x still reads 0 later unless the refused Compute
        // assigned it.
        f_->engine.execute("y=4");
        frmEvaluations* w = open();
        QVERIFY(w);
        // The good value stands before the bad one, so a Compute that stored each field as it read
        // it would leave 6 behind in the session or the engine.
        type(w->txtVarx[0], "6");
        // 1E400 is beyond the largest double, about 1.8E308.
        type(w->txtVarx[1], "1E400");
        interact::click(w->cmdCompute);

        QCOMPARE(f_->dialogs.messageTexts().size(), 1);
        QCOMPARE(f_->dialogs.shown().last().title, QString("Quorvel"));
        QVERIFY(f_->dialogs.messageTexts().first().contains("y"));
        QCOMPARE(f_->session.EvalPoint[0], 3.0);
        QCOMPARE(f_->session.EvalPoint[1], 4.0);
        QCOMPARE(f_->session.EvalOffset[0], 2.0);
        QCOMPARE(f_->session.EvalResult, 12.0);
        QCOMPARE(f_->engine.valueOf("x"), 0.0);
        QCOMPARE(f_->engine.valueOf("y"), 4.0);
        QCOMPARE(w->lblApprox->text(), QString());
        QCOMPARE(w->txtVarx[1]->text(), QString("1E400"));
        // The focus goes to the refused field, with its text kept, so that the user can correct it
        // there.
        QCOMPARE(interact::focused(), w->txtVarx[1]);

        // Corrected, it evaluates.
        type(w->txtVarx[1], "2");
        interact::click(w->cmdCompute);
        // x still holds 6, so the offsets are 5 and 1, and 2*5*1 = 10.
        QCOMPARE(w->lblApprox->text(), QString("10"));
    }

    void anEngineErrorIsReportedAndTheEstimateStillShown() {
        // A name with a blank in it can't be assigned to as a script variable, which provokes
        // exactly one engine error.
        f_->fitted({"my var"}, {1}, {0});
        f_->session.Coef(0, 0, 0, 0) = 1;
        f_->session.Coef(1, 0, 0, 0) = 2;
        frmEvaluations* w = open();
        QVERIFY(w);
        type(w->txtVarx[0], "3");
        interact::click(w->cmdCompute);
        QCOMPARE(f_->engineErrors.size(), 1);
        QVERIFY(!f_->engineErrors.first().isEmpty());
        // 1 + 2*3 = 7 comes from the coefficients and does not need the engine's variable.
        QCOMPARE(w->lblApprox->text(), QString("7"));
    }

    void aFieldGettingTheFocusSelectsItsText() {
        f_->fitted({"x", "y"}, {1, 1}, {0, 0});
        f_->session.EvalPoint = {123.5, -4, 0, 0};
        frmEvaluations* w = open();
        QVERIFY(w);
        // Opening gives the first field the focus, its text selected for typing over.
        QCOMPARE(interact::focused(), w->txtVarx[0]);
        QCOMPARE(w->txtVarx[0]->selectedText(), QString("123.5"));
        interact::pressTab();
        QCOMPARE(interact::focused(), w->txtVarx[1]);
        QCOMPARE(w->txtVarx[1]->selectedText(), QString("-4"));
        // A click that brings the focus selects too, wherever it lands in the text.
        QTest::mouseClick(w->txtVarx[0], Qt::LeftButton, {}, QPoint(3, w->txtVarx[0]->height() / 2));
        QCOMPARE(interact::focused(), w->txtVarx[0]);
        QCOMPARE(w->txtVarx[0]->selectedText(), QString("123.5"));
        // A click into the field that has the focus already places the cursor as usual.
        QTest::mouseClick(w->txtVarx[0], Qt::LeftButton, {}, QPoint(3, w->txtVarx[0]->height() / 2));
        QCOMPARE(w->txtVarx[0]->selectedText(), QString());
    }

    void closingDestroysTheWindowAndReopeningRebuildsIt() {
        quadraticInX();
        frmEvaluations* first = open();
        QVERIFY(first);
        // Asking for the window while it is open must bring back the same one, not build a second.
        f_->windows->ShowEvaluations();
        QCOMPARE(f_->windows->evaluationWindow(), first);

        QPointer<frmEvaluations> gone = first;
        type(first->txtVarx[0], "1.25");
        interact::click(first->cmdCompute);
        first->close();
        // The owner forgets the window at the close itself, before the object is destroyed; the
        // QPointer turns null only once the deferred delete has run.
        QCOMPARE(f_->windows->evaluationWindow(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());

        frmEvaluations* second = open();
        QVERIFY(second);
        QCOMPARE(second->txtVarx[0]->text(), QString("1.25"));

        QPointer<frmEvaluations> closed = second;
        // closeAll must end the same way as a close by the user: forgotten at once, destroyed at
        // the flush.
        f_->windows->closeAll();
        QCOMPARE(f_->windows->evaluationWindow(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(closed.isNull());
    }
};

QTEST_MAIN(EvaluationsTest)
#include "tst_evaluations.moc"
