/*
 * Plays the program's dialogs from queues that the test fills beforehand, and keeps a record of
 * what was asked. The methods that need an answer share one order: record the request in shown_,
 * then either take the oldest answer from their own queue or, if it is empty, fail the test and
 * return the cancelling value. Because the record comes first, an unscripted dialog still shows up
 * in shown_. Messages need no answer and so use no queue.
 */
#include "support/ScriptedDialogs.h"

#include <QTest>

namespace quorvel::gui {

// qFail records the failure but does not return from the calling method, so each caller must still
// hand the program an answer after this.
void ScriptedDialogs::fail(const QString& what) {
    ++unexpected_;
    const QByteArray text = ("Unscripted dialog: " + what).toUtf8();
    QTest::qFail(text.constData(), __FILE__, __LINE__);
}

Answer ScriptedDialogs::askYesNoCancel(const QString& title, const QString& text) {
    shown_.append({"question", title, text});
    if (questions_.isEmpty()) {
        fail("question \"" + title + "\": " + text);
        return Answer::Cancel;
    }
    return questions_.dequeue();
}

SaveChoice ScriptedDialogs::askSaveChanges(const QString& title, const QString& text) {
    shown_.append({"save changes", title, text});
    if (saveChoices_.isEmpty()) {
        fail("save changes \"" + title + "\": " + text);
        return SaveChoice::Cancel;
    }
    return saveChoices_.dequeue();
}

void ScriptedDialogs::message(const QString& title, const QString& text) {
    shown_.append({"message", title, text});
    // Runs after the record is made, so the callback already finds this message last in shown_. An
    // empty std::function must not be called: it would throw.
    if (onMessage) onMessage();
}

QString ScriptedDialogs::inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    Q_UNUSED(defaultText);
    // The prompt is kept in the record's text field; the default text is neither recorded nor
    // returned.
    shown_.append({"input", title, prompt});
    if (inputs_.isEmpty()) {
        fail("input box \"" + title + "\": " + prompt);
        return QString();
    }
    return inputs_.dequeue();
}

QString ScriptedDialogs::openPath() {
    shown_.append({"open", QString(), QString()});
    if (openPaths_.isEmpty()) {
        fail("file dialog for opening");
        return QString();
    }
    return openPaths_.dequeue();
}

QString ScriptedDialogs::savePath() {
    shown_.append({"save", QString(), QString()});
    if (savePaths_.isEmpty()) {
        fail("file dialog for saving");
        return QString();
    }
    return savePaths_.dequeue();
}

bool ScriptedDialogs::printDialog(LinePrinter& printer) {
    Q_UNUSED(printer);
    shown_.append({"print", QString(), QString()});
    if (prints_.isEmpty()) {
        fail("print dialog");
        return false;
    }
    return prints_.dequeue();
}

QStringList ScriptedDialogs::messageTexts() const {
    QStringList texts;
    for (const Shown& s : shown_)
        if (s.kind == "message") texts.append(s.text);
    return texts;
}

bool ScriptedDialogs::allAnswersUsed() const {
    return questions_.isEmpty() && saveChoices_.isEmpty() && inputs_.isEmpty() && openPaths_.isEmpty() &&
           savePaths_.isEmpty() && prints_.isEmpty();
}

// Kinds with nothing left are skipped: two questions and one save path give "2 question(s), 1 save
// path(s)", and no answers left gives an empty string.
QString ScriptedDialogs::unusedAnswers() const {
    QStringList left;
    if (!questions_.isEmpty()) left << QString("%1 question(s)").arg(questions_.size());
    if (!saveChoices_.isEmpty()) left << QString("%1 save changes answer(s)").arg(saveChoices_.size());
    if (!inputs_.isEmpty()) left << QString("%1 input box(es)").arg(inputs_.size());
    if (!openPaths_.isEmpty()) left << QString("%1 open path(s)").arg(openPaths_.size());
    if (!savePaths_.isEmpty()) left << QString("%1 save path(s)").arg(savePaths_.size());
    if (!prints_.isEmpty()) left << QString("%1 print dialog(s)").arg(prints_.size());
    return left.join(", ");
}

// Empties the record as well as the answers, so a caller that remembers a position in shown() must
// start again from 0. onMessage stays set.
void ScriptedDialogs::clear() {
    questions_.clear();
    saveChoices_.clear();
    inputs_.clear();
    openPaths_.clear();
    savePaths_.clear();
    prints_.clear();
    shown_.clear();
    unexpected_ = 0;
}

} // namespace quorvel::gui
