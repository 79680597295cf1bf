#pragma once
// The platform layers of a real run of the program, over Qt.

#include "gui/platform/Platform.h"
#include "gui/platform/QtDecimalSeparator.h"
#include "gui/platform/QtDialogs.h"
#include "gui/platform/QtFeedback.h"
#include "gui/platform/QtHelpViewer.h"
#include "gui/platform/QtLinePrinter.h"

namespace quorvel::gui {

struct QtPlatform {
    QtDialogs dialogs;
    QtLinePrinter printer;
    QtDecimalSeparator separator;
    QtHelpViewer help;
    QtFeedback feedback;
    Platform platform{dialogs, printer, separator, help, feedback};
};

} // namespace quorvel::gui
