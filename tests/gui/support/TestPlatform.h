#pragma once
// The fixture of the window tests: every platform layer replaced by its test form, a temporary
// folder of the test's own, and a guard that closes any real modal dialog that appears (and
// fails the test), so that no test can hang on a dialog.

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "gui/platform/Platform.h"
#include "support/CountingFeedback.h"
#include "support/FakeDecimalSeparator.h"
#include "support/RecordingHelpViewer.h"
#include "support/ScriptedDialogs.h"
#include "support/TestLinePrinter.h"

namespace quorvel::gui {

// Closes a real modal QDialog (a QMessageBox shown directly, a QFileDialog) and fails the test.
class ModalDialogGuard : public QObject {
  public:
    ModalDialogGuard();
    // Set while a test expects a real modal dialog of its own; the guard then leaves it alone.
    bool allowed = false;
    int closed = 0;

  private:
    void check();
    QTimer timer_;
};

class TestPlatform {
  public:
    TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    // A path inside the test's own temporary folder.
    QString path(const QString& name) const { return dir.filePath(name); }

    ScriptedDialogs dialogs;
    TestLinePrinter printer;
    FakeDecimalSeparator separator;
    RecordingHelpViewer help;
    CountingFeedback feedback;
    Platform platform{dialogs, printer, separator, help, feedback};
    QTemporaryDir dir;
    ModalDialogGuard guard;
};

} // namespace quorvel::gui
