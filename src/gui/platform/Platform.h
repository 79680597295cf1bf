#pragma once
// The platform layers a window works through, handed to every window by reference.

#include "gui/platform/DecimalSeparator.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/Feedback.h"
#include "gui/platform/HelpViewer.h"
#include "gui/platform/LinePrinter.h"

namespace quorvel::gui {

struct Platform {
    Dialogs& dialogs;
    LinePrinter& printer;
    DecimalSeparator& separator;
    HelpViewer& help;
    Feedback& feedback;
};

} // namespace quorvel::gui
