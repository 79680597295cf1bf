#pragma once
// Makes "." the decimal separator for the run of the program and puts the user's back at its end.
// The separator found at start is kept in the session's SavedDecimal.

#include "gui/platform/DecimalSeparator.h"
#include "gui/platform/Dialogs.h"
#include "model/Session.h"

namespace quorvel::gui {

// SavedDecimal <- the separator in force, up to its first zero character.
void ReadDecimalSeparator(Session& session, DecimalSeparator& separator);
// The separator becomes "." for this run.
void SetDecimalPoint(DecimalSeparator& separator);
// The separator becomes SavedDecimal again (also when it was never changed).
void RestoreDecimalSeparator(const Session& session, DecimalSeparator& separator);

// Reads the separator and, unless it is ".", asks the user whether to switch to "." for the
// run. Returns false when the user declined (No, Cancel or closing the box): the program ends.
bool CheckDecimalPoint(Session& session, DecimalSeparator& separator, Dialogs& dialogs);

// The question's title and text.
QString decimalWarningTitle();
QString decimalWarningText();

// The maker's web address and two-line notice, shown by the about window and the warning.
QString makerWebAddress();
QString makerNoticeLine1();
QString makerNoticeLine2();

} // namespace quorvel::gui
