#pragma once
// The commands of the main window that open the values editor and the function editor, and
// the single instance of each editor window.

#include <cstdint>
#include <memory>

#include "gui/entry/EditorHost.h"

namespace quorvel::commands {
struct EntryOutcome;
}

namespace quorvel::gui {

class frmVars;
class frmFun;

class EntryWindows {
  public:
    explicit EntryWindows(EditorHost& host);
    ~EntryWindows();

    void EditValues(int k); // the click on cmdEditVars(k)
    void AddValues(int k);  // the click on cmdAddVars(k)
    void EditFunction();    // the click on cmdEditFun

    // The main window's load: creates the values editor hidden and doubles the width of its
    // value column. A values editor created again later shows the designed width.
    void createValuesEditorAtStartUp();

    // The editor windows while they exist (for the main window's shutdown and for tests).
    frmVars* valuesEditor() const;
    frmFun* functionEditor() const;

    // Closes every editor window that is open.
    void closeAll();

  private:
    // What Edit values and Add values came to: the panel's controls of the variable, the
    // message, and the values editor when it is to open.
    void showOutcome(const commands::EntryOutcome& outcome);
    void showValuesEditor(int k); // ShowValuesEditor: main window disabled, grid filled, editor shown
    // The most values the values editor can show (the editor is created for it, hidden).
    std::int32_t valuesGridRowLimit();

    EditorHost& host_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvel::gui
