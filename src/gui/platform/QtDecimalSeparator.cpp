#include "gui/platform/QtDecimalSeparator.h"

#include <QLocale>
#include <clocale>

namespace quorvel::gui {

QtDecimalSeparator::QtDecimalSeparator()
    : userSeparator_(QLocale::system().decimalPoint()), current_(userSeparator_) {
    // setlocale(LC_NUMERIC, nullptr) reports the setting without changing it.
    if (const char* name = std::setlocale(LC_NUMERIC, nullptr)) userNumericLocale_ = name;
}

void QtDecimalSeparator::set(const QString& separator) {
    current_ = separator;
    if (separator == ".")
        std::setlocale(LC_NUMERIC, "C");
    else if (separator == userSeparator_ && !userNumericLocale_.empty())
        std::setlocale(LC_NUMERIC, userNumericLocale_.c_str());
}

NumberFormat QtDecimalSeparator::numberFormat() const {
    // The numeric test works on single characters; a separator of another width keeps the point.
    if (current_ == ",") return NumberFormat{',', '.'};
    if (current_.size() == 1 && current_.at(0).unicode() < 0x80 && current_ != ".")
        return NumberFormat{static_cast<char>(current_.at(0).unicode()), ','};
    return NumberFormat{'.', ','};
}

} // namespace quorvel::gui
