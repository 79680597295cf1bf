#pragma once
// The printer as the program uses it: a font name, one line of text at a time, end of document.

#include <QString>

namespace quorvel::gui {

class LinePrinter {
  public:
    virtual ~LinePrinter() = default;

    virtual QString fontName() const = 0;
    virtual void setFontName(const QString& name) = 0;

    // Prints one line below the last; an empty text prints an empty line. Pages break by
    // themselves when one is full.
    virtual void printLine(const QString& text) = 0;

    // Ends the document and sends it. Returns false with a message when the printer failed.
    [[nodiscard]] virtual bool endDocument(QString* error) = 0;
};

} // namespace quorvel::gui
