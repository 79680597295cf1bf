#pragma once
// The help window: the help file shown as simple HTML in a browser window of the program.

#include <QPointer>
#include <QTextBrowser>

#include "gui/platform/HelpViewer.h"

namespace quorvel::gui {

class QtHelpViewer : public HelpViewer {
  public:
    ~QtHelpViewer() override;

    bool show(const QString& path) override;
    void close() override;

    // The help window while it exists.
    QTextBrowser* window() const { return window_; }

  private:
    QPointer<QTextBrowser> window_;
};

} // namespace quorvel::gui
