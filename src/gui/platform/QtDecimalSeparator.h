#pragma once
// The decimal separator as this process sees it: read from the user's locale (LANG, LC_ALL,
// LC_NUMERIC); setting it changes the process's numeric locale and the numeric test's format
// for this run only.

#include <QLocale>
#include <QString>
#include <string>

#include "gui/platform/DecimalSeparator.h"

namespace quorvel::gui {

class QtDecimalSeparator : public DecimalSeparator {
  public:
    // The user's separators are those of the locale given, the system's by default.
    explicit QtDecimalSeparator(const QLocale& locale = QLocale::system());

    QString read() override { return current_; }
    void set(const QString& separator) override;
    NumberFormat numberFormat() const override;

  private:
    QString userSeparator_;         // as the locale had it at start
    QString groupSeparator_;        // the locale's thousands separator
    std::string userNumericLocale_; // the process's LC_NUMERIC at start
    QString current_;
};

} // namespace quorvel::gui
