#include "gui/platform/QtHelpViewer.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace quorvel::gui {

QtHelpViewer::~QtHelpViewer() {
    delete window_;
}

bool QtHelpViewer::show(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    file.close();
    if (!window_) {
        window_ = new QTextBrowser;
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setWindowTitle("Quorvel Help");
        window_->setOpenExternalLinks(true);
        window_->resize(640, 560);
    }
    // The file keeps the program's own extension, so the browser is told it is HTML.
    window_->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

void QtHelpViewer::close() {
    if (window_) window_->close();
}

} // namespace quorvel::gui
