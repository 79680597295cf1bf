#pragma once
// The main window with its grid data commands, and a way to act inside a modal dialog that a
// command opens.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "../shell/ShellFixture.h"
#include "gui/data/DataCommands.h"

namespace quorvel::gui {

struct DataFixture : ShellFixture {
    DataCommands& commands() { return w().dataCommands(); }

    // Runs act on the modal dialog of type D as soon as the command shows it, then runs the
    // command; act must close the dialog. Returns false when no such dialog appeared.
    template <typename D>
    bool withDialog(const std::function<void(D&)>& act, const std::function<void()>& command) {
        t.guard.allowed = true;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (auto* modal = QApplication::activeModalWidget()) modal->close();
                return;
            }
            seen = true;
            QPointer<D> alive(dialog);
            act(*dialog);
            // A check that failed inside act leaves the dialog open; it must not hang the test.
            if (alive && alive->isVisible()) static_cast<QDialog*>(alive.data())->reject();
        });
        command();
        t.guard.allowed = false;
        return seen;
    }
};

} // namespace quorvel::gui
