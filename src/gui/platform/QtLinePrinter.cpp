#include "gui/platform/QtLinePrinter.h"

#include <QPrinter>

namespace quorvel::gui {

struct QtLinePrinter::Impl {
    QPrinter printer;
    QString font = "Courier New";
};

QtLinePrinter::QtLinePrinter() : impl_(std::make_unique<Impl>()) {}
QtLinePrinter::~QtLinePrinter() = default;
QString QtLinePrinter::fontName() const { return impl_->font; }
void QtLinePrinter::setFontName(const QString& name) { impl_->font = name; }
void QtLinePrinter::printLine(const QString&) {}
bool QtLinePrinter::endDocument(QString*) { return true; }
QPrinter& QtLinePrinter::printer() { return impl_->printer; }

} // namespace quorvel::gui
