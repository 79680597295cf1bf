#pragma once
// The dialogs as real Qt dialogs, shown over the window given as their parent.

#include <QPointer>
#include <QWidget>

#include "gui/platform/Dialogs.h"

namespace quorvel::gui {

class QtDialogs : public Dialogs {
  public:
    // The window the dialogs are centred on; may be null (before the main window exists).
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    Answer askYesNoCancel(const QString& title, const QString& text) override;
    SaveChoice askSaveChanges(const QString& title, const QString& text) override;
    void message(const QString& title, const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString openPath() override;
    QString savePath() override;
    // Configures the QPrinter of a QtLinePrinter; any other printer is refused (false).
    bool printDialog(LinePrinter& printer) override;

  private:
    QPointer<QWidget> parent_;
};

} // namespace quorvel::gui
