/*
 * Runs the start sequence up to the visible main window, with the splash wait driven by a
 * replaceable clock.
 */
#include "gui/shell/SubMain.h"

#include <QApplication>
#include <chrono>
#include <ctime>
#include <thread>

#include "gui/shell/DecimalPoint.h"
#include "gui/shell/frmAbout.h"
#include "gui/shell/frmQuorvel.h"

namespace quorvel::gui {

SplashClock systemSplashClock() {
    return {[] { return static_cast<std::int64_t>(std::time(nullptr)); },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }};
}

void waitOnSplash(const SplashClock& clock) {
    const std::int64_t t0 = clock.seconds();
    for (;;) {
        const std::int64_t d = clock.seconds() - t0;
        // Whole seconds are compared: a first reading of 100 ends the wait at 103, so 2 is not yet
        // enough.
        if (d > 2) break;
        if (clock.pause) clock.pause();
    }
}

std::unique_ptr<frmQuorvel> Main(Session& session, Platform& platform, const SplashClock& clock) {
    if (!CheckDecimalPoint(session, platform.separator, platform.dialogs)) return nullptr;
    ShowAbout();
    // Lets the splash be painted now, since the wait that follows handles no events.
    QApplication::processEvents();
    waitOnSplash(clock);
    closeAbout();
    auto window = std::make_unique<frmQuorvel>(session, platform);
    window->show();
    return window;
}

} // namespace quorvel::gui
