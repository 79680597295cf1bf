#pragma once
// A decimal separator that lives in memory: the test chooses what the user's setting is and
// reads back every change the program made.

#include <QString>
#include <QStringList>

#include "gui/platform/DecimalSeparator.h"

namespace quorvel::gui {

class FakeDecimalSeparator : public DecimalSeparator {
  public:
    explicit FakeDecimalSeparator(QString initial = ".") : current(std::move(initial)) {}

    QString read() override { return current; }
    void set(const QString& separator) override {
        current = separator;
        sets.append(separator);
    }
    // A "," separator groups thousands with "."; any other groups them with ",".
    NumberFormat numberFormat() const override {
        if (current == ",") return NumberFormat{',', '.'};
        return NumberFormat{'.', ','};
    }

    QString current;
    QStringList sets; // every separator the program set, in order
};

} // namespace quorvel::gui
