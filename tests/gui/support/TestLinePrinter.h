#pragma once
// A line printer that keeps what is printed, for the tests to read back.

#include <QString>
#include <QStringList>

#include "gui/platform/LinePrinter.h"

namespace quorvel::gui {

class TestLinePrinter : public LinePrinter {
  public:
    QString fontName() const override { return font; }
    void setFontName(const QString& name) override { font = name; }
    void printLine(const QString& text) override { current.append(text); }
    bool endDocument(QString* error) override {
        if (failOnEnd) {
            if (error) *error = failure;
            current.clear();
            return false;
        }
        documents.append(current);
        current.clear();
        return true;
    }

    QString font = "Arial";
    QStringList current;          // lines of the document being printed
    QList<QStringList> documents; // every document ended so far
    bool failOnEnd = false;       // makes endDocument report a printer error
    QString failure = "The printer is not ready.";
};

} // namespace quorvel::gui
