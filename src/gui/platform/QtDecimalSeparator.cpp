#include "gui/platform/QtDecimalSeparator.h"

#include <QLocale>
#include <clocale>

namespace quorvel::gui {

QtDecimalSeparator::QtDecimalSeparator(const QLocale& locale)
    : userSeparator_(locale.decimalPoint()), groupSeparator_(locale.groupSeparator()),
      current_(userSeparator_) {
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
    NumberFormat format{'.', U','};
    if (current_.size() == 1 && current_.at(0).unicode() < 0x80) format.decimal = current_.at(0).toLatin1();
    if (format.decimal == ',') format.thousands = U'.';
    // The locale's own grouping, unless it is the decimal separator now in force ("." of a German
    // user who took the point for the run) or could be read as part of a number.
    const QList<uint> group = groupSeparator_.toUcs4();
    if (group.size() == 1) {
        const char32_t c = group.front();
        const bool partOfNumber = (c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || c == U'E' ||
                                  c == U'e' || c == U'D' || c == U'd';
        if (c != static_cast<unsigned char>(format.decimal) && !partOfNumber) format.thousands = c;
    }
    return format;
}

} // namespace quorvel::gui
