#pragma once
// The program's start: the decimal separator check, the splash, the main window.

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/platform/Platform.h"
#include "model/Session.h"

namespace quorvel::gui {

class frmQuorvel;

// The splash wait's clock: whole seconds, and what the wait does between two readings.
struct SplashClock {
    std::function<std::int64_t()> seconds;
    std::function<void()> pause;
};
// The system clock to one second; pauses a few milliseconds so the wait does not spin.
SplashClock systemSplashClock();

// Waits until the whole seconds since the first reading exceed 2, processing no events.
void waitOnSplash(const SplashClock& clock);

// Checks the decimal separator (declining ends here: returns null and creates no window),
// shows the about window as a splash for two to three seconds, closes it, then creates and
// shows the main window, whose load handler runs.
std::unique_ptr<frmQuorvel> Main(Session& session, Platform& platform,
                                 const SplashClock& clock = systemSplashClock());

} // namespace quorvel::gui
