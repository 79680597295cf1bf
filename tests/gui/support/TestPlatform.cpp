/*
 * Fails a window test that meets a real modal dialog, looked for every 50 ms, or that has no
 * temporary folder.
 */
#include "support/TestPlatform.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

namespace quorvel::gui {

ModalDialogGuard::ModalDialogGuard() {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &ModalDialogGuard::check);
    // The timer also fires inside a dialog's own event loop, which is how check() can end an
    // exec() that blocks the test.
    timer_.start();
}

void ModalDialogGuard::check() {
    if (allowed) return;
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    ++closed;
    // The title is read before reject(), since a dialog may be deleted as it closes.
    const QByteArray text = ("A real modal dialog appeared: \"" + dialog->windowTitle() + "\"").toUtf8();
    dialog->reject();
    QTest::qFail(text.constData(), __FILE__, __LINE__);
}

TestPlatform::TestPlatform() {
    if (!dir.isValid()) QTest::qFail("The test's temporary folder could not be made", __FILE__, __LINE__);
}

} // namespace quorvel::gui
