#pragma once
// Shows the program's help file in a window of the program.

#include <QString>

namespace quorvel::gui {

class HelpViewer {
  public:
    virtual ~HelpViewer() = default;

    // Shows the file. Returns false when it cannot be read.
    [[nodiscard]] virtual bool show(const QString& path) = 0;

    // Closes the help window if it is open (the main window's shutdown).
    virtual void close() {}
};

} // namespace quorvel::gui
