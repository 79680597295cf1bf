#pragma once
// Reads back a printed PDF with the poppler tools: page count, fonts, text layout, page image.

#include <QImage>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quorvel::gui::pdf {

// The standard output of a tool, or an empty text when it could not run or failed.
inline QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The number of pages pdfinfo reports, or -1.
inline int pageCount(const QString& path) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run("pdfinfo", {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The page texts laid out in columns as they were printed (pages end in a form feed).
inline QString layoutText(const QString& path) {
    return run("pdftotext", {"-layout", path, "-"});
}

// One word of the text with the position of its box's top left corner, in points.
struct Word {
    QString text;
    double x = 0;
    double y = 0;
};

// Every word of the document in reading order, with its position (pdftotext -bbox).
inline QList<Word> words(const QString& path) {
    QList<Word> result;
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\"[^>]*>([^<]*)</word>"));
    auto it = word.globalMatch(run("pdftotext", {"-bbox", path, "-"}));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result.append({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return result;
}

inline QString fonts(const QString& path) {
    return run("pdffonts", {path});
}

// Renders the first page at 60 dpi into PREFIX-1.png (or -01.png); returns the image path or "".
inline QString renderFirstPage(const QString& path, const QString& prefix) {
    QProcess process;
    process.start("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", path, prefix});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return QString();
    for (const QString& suffix :
         {QStringLiteral("-1.png"), QStringLiteral("-01.png"), QStringLiteral("-001.png")})
        if (QImage(prefix + suffix).width() > 0) return prefix + suffix;
    return QString();
}

// Pixels darker than mid grey, i.e. ink on the page.
inline int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++count;
    return count;
}

} // namespace quorvel::gui::pdf
