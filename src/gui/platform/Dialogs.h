#pragma once
// Dialogs the program asks the user through: message boxes, the input box, the file dialog and
// the print dialog. The Qt implementation shows real dialogs; tests answer from a script.

#include <QString>

namespace quorvel::gui {

class LinePrinter;

enum class Answer { Yes, No, Cancel, Ok };

// The answers to the question asked before unsaved changes would be lost.
enum class SaveChoice { Save, Discard, Cancel };

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Yes, No and Cancel buttons, Yes the default, the critical icon. Closing the box is Cancel.
    virtual Answer askYesNoCancel(const QString& title, const QString& text) = 0;

    // Save, Discard and Cancel buttons, Save the default, the warning icon. Closing the box is
    // Cancel.
    virtual SaveChoice askSaveChanges(const QString& title, const QString& text) = 0;

    // A message with the single button OK.
    virtual void message(const QString& title, const QString& text) = 0;

    // A modal prompt with one text field, OK and Cancel. Cancel gives the empty text.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) = 0;

    // The full path the user chose in the file dialog, or an empty text when nothing was chosen.
    virtual QString openPath() = 0;
    virtual QString savePath() = 0;

    // The print dialog, in which the printer and its settings are chosen. Returns false when
    // the user cancelled it.
    [[nodiscard]] virtual bool printDialog(LinePrinter& printer) = 0;
};

} // namespace quorvel::gui
