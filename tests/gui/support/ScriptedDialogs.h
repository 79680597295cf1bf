#pragma once
// Dialogs answered from a script the test writes beforehand. Every dialog shown is recorded; a
// dialog the test did not script fails the test at once and is answered as if cancelled, so a
// test never blocks on a dialog nobody will answer.

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>

#include "gui/platform/Dialogs.h"

namespace quorvel::gui {

class ScriptedDialogs : public Dialogs {
  public:
    // One dialog as it was shown.
    struct Shown {
        QString kind; // "question", "save changes", "message", "input", "open", "save" or "print"
        QString title;
        QString text;
    };

    // The answers, used in the order given, one queue per kind of dialog.
    void answerYesNoCancel(Answer answer) { questions_.enqueue(answer); }
    void answerSaveChanges(SaveChoice choice) { saveChoices_.enqueue(choice); }
    void answerInput(const QString& text) { inputs_.enqueue(text); }
    void answerOpenPath(const QString& path) { openPaths_.enqueue(path); }
    void answerSavePath(const QString& path) { savePaths_.enqueue(path); }
    void answerPrintDialog(bool accepted) { prints_.enqueue(accepted); }

    Answer askYesNoCancel(const QString& title, const QString& text) override;
    SaveChoice askSaveChanges(const QString& title, const QString& text) override;
    void message(const QString& title, const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString openPath() override;
    QString savePath() override;
    bool printDialog(LinePrinter& printer) override;

    // Texts of the message boxes shown so far (message() only), in order.
    QStringList messageTexts() const;
    // Every dialog shown so far, in order.
    const QList<Shown>& shown() const { return shown_; }
    // Dialogs that were asked for without an answer in the script.
    int unexpected() const { return unexpected_; }
    // True when every scripted answer has been used.
    bool allAnswersUsed() const;
    // The answers still waiting, for a failure message.
    QString unusedAnswers() const;
    void clear();

    // Runs as each message is shown, while the program waits for it to be closed.
    std::function<void()> onMessage;

  private:
    void fail(const QString& what);

    QQueue<Answer> questions_;
    QQueue<SaveChoice> saveChoices_;
    QQueue<QString> inputs_;
    QQueue<QString> openPaths_;
    QQueue<QString> savePaths_;
    QQueue<bool> prints_;
    QList<Shown> shown_;
    int unexpected_ = 0;
};

} // namespace quorvel::gui
