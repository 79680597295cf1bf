/*
 * Shows one about window at a time and paints its lines as plain text. ShowAbout creates or reuses
 * the window, and closing it deletes it, which empties the shared pointer so that the next call
 * creates a new one.
 */
#include "gui/shell/frmAbout.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "gui/shell/DecimalPoint.h"

namespace quorvel::gui {

namespace {

// A QPointer becomes null when its window is deleted, so callers can test it after a close.
QPointer<frmAbout>& instance() {
    static QPointer<frmAbout> about;
    return about;
}

constexpr int Margin = 16;

} // namespace

frmAbout::frmAbout() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("About Quorvel");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    setFixedSize(420, 260);
}

void frmAbout::setLines(const QStringList& lines) {
    lines_ = lines;
    update();
}

void frmAbout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // drawText takes the baseline as its y, so the first line starts one ascent below the top
    // edge.
    int baseline = metrics.ascent();
    for (const QString& line : lines_) {
        painter.drawText(Margin, baseline, line);
        baseline += metrics.lineSpacing();
    }
}

void frmAbout::mousePressEvent(QMouseEvent* event) {
    event->accept();
    close();
}

frmAbout* ShowAbout() {
    QPointer<frmAbout>& about = instance();
    if (!about) about = new frmAbout;
    about->show();
    about->raise();
    // Empty strings take up a line each; the first three push the title down.
    about->setLines(
        {"", "", "", "Quorvel", "", makerNoticeLine1(), "", makerNoticeLine2(), "", makerWebAddress()});
    return about;
}

frmAbout* aboutWindow() {
    return instance();
}

void closeAbout() {
    if (frmAbout* about = instance()) about->close();
}

} // namespace quorvel::gui
