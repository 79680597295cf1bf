#pragma once
// The user's decimal separator, made "." for one run of the program and restored at its end.

#include <QString>

#include "convert/Convert.h"

namespace quorvel::gui {

class DecimalSeparator {
  public:
    virtual ~DecimalSeparator() = default;

    // The separator now in force for this program ("," for a German locale).
    virtual QString read() = 0;

    // Makes the separator the given text for this run of the program (the process's numeric
    // locale and the number format of the numeric test). No setting outside the program changes.
    virtual void set(const QString& separator) = 0;

    // The number format the numeric test of the panel's fields follows now.
    virtual NumberFormat numberFormat() const = 0;
};

} // namespace quorvel::gui
