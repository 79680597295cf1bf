#pragma once
// What the values editor and the function editor need of the main window.

#include <QString>

class QWidget;

#include "gui/platform/Platform.h"
#include "model/Session.h"
#include "model/SpecApplication.h"

namespace quorvel::gui {

class EditorHost {
  public:
    virtual ~EditorHost() = default;

    virtual Session& session() = 0;
    virtual Platform& platform() = 0;

    // What the panel shows now, for the editors' commands, which apply it themselves.
    virtual PanelSnapshot panelSnapshot() const = 0;
    // Such a command cleared the results: the results list is emptied and its followers told.
    virtual void showResultsCleared() {}

    // The panel's per-variable controls the editors change.
    virtual void setSpacedChecked(int k, bool checked) = 0;
    virtual void setPointsText(int k, const QString& text) = 0;
    virtual void setPointsEnabled(int k, bool enabled) = 0;

    // Enables or disables the main window while an editor is shown.
    virtual void setMainWindowEnabled(bool enabled) = 0;

    // The window the editors belong to and open centred on; none in tests without one.
    virtual QWidget* mainWindow() { return nullptr; }
};

} // namespace quorvel::gui
