#pragma once
// The about window: the program's title, the maker's notice and web address, line below line.
// A click anywhere on it closes it.

#include <QStringList>
#include <QWidget>

namespace quorvel::gui {

class frmAbout : public QWidget {
  public:
    frmAbout();

    // Replaces the lines shown, from the top.
    void setLines(const QStringList& lines);
    const QStringList& lines() const { return lines_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QStringList lines_;
};

// Shows the about window, creating it on first use, not modal, and writes its text. The same
// window serves as the start-up splash and for the About command.
frmAbout* ShowAbout();
// The about window while it exists.
frmAbout* aboutWindow();
// Closes the about window if it is open.
void closeAbout();

} // namespace quorvel::gui
