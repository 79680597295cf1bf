/*
 * Makes the system use a decimal point while the program runs and gives the former separator back
 * afterwards. CheckDecimalPoint reads the separator into SavedDecimal before it asks or changes
 * anything, and RestoreDecimalSeparator writes that value back, so a read has to come before a
 * restore.
 */
#include "gui/shell/DecimalPoint.h"

#include <QStringList>

namespace quorvel::gui {

QString makerWebAddress() {
    return "https://quorvel.example.org";
}
QString makerNoticeLine1() {
    return "Quorvel polynomial fitting.";
}
QString makerNoticeLine2() {
    return "Made by the Quorvel team.";
}

QString decimalWarningTitle() {
    return "Decimal Comma Warning!";
}

QString decimalWarningText() {
    // One line feed between lines: Qt's message box breaks lines on it, not on a lone return.
    return QStringList{
        "Proper operation of this application requires the use of the DECIMAL POINT.",
        "Your system is currently using the DECIMAL COMMA.",
        "",
        "Do you wish to temporarily change this system setting to decimal point?",
        "(Upon exiting, this application will restore your setting.)",
        "(See HELP FILE or visit " + makerWebAddress() + " for instructions on how to change MANUALLY)",
        "",
        "Press YES to change.",
    }
        .join('\n');
}

void ReadDecimalSeparator(Session& session, DecimalSeparator& separator) {
    QString text = separator.read();
    // Characters from the first zero on are dropped, so a point followed by a zero and leftovers
    // still equals "." in CheckDecimalPoint.
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    if (zero >= 0) text.truncate(zero);
    session.SavedDecimal = text.toStdString();
}

void SetDecimalPoint(DecimalSeparator& separator) {
    separator.set(".");
}

void RestoreDecimalSeparator(const Session& session, DecimalSeparator& separator) {
    separator.set(QString::fromStdString(session.SavedDecimal));
}

bool CheckDecimalPoint(Session& session, DecimalSeparator& separator, Dialogs& dialogs) {
    ReadDecimalSeparator(session, separator);
    if (session.SavedDecimal == ".") return true;
    // Cancel counts as No. SavedDecimal is filled by now, and the system setting has not been
    // touched when this returns false.
    if (dialogs.askYesNoCancel(decimalWarningTitle(), decimalWarningText()) != Answer::Yes) return false;
    SetDecimalPoint(separator);
    return true;
}

} // namespace quorvel::gui
