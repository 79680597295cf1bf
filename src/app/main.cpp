// Quorvel: least-squares polynomial fitting of a function known on a grid.

#include <QApplication>

#include "gui/platform/QtPlatform.h"
#include "gui/shell/SubMain.h"
#include "gui/shell/frmQuorvel.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel");
    quorvel::gui::QtPlatform qt;
    quorvel::Session session;
    std::unique_ptr<quorvel::gui::frmQuorvel> window = quorvel::gui::Main(session, qt.platform);
    if (!window) return 0;
    qt.dialogs.setParentWindow(window.get());
    window->setEndsProgramOnClose(true);
    return QApplication::exec();
}
