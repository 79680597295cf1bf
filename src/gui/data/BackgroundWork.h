#pragma once
// Long work of the core (reading a large file, filling millions of values) run beside the
// window's event loop, so that a progress bar moves and Cancel answers meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>

class QString;
class QWidget;

namespace quorvel::gui {

struct WorkProgress {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> cancel{false};

    // For the core's progress callbacks: records the figures, and false once Cancel was asked.
    bool report(std::int64_t d, std::int64_t t) {
        done.store(d, std::memory_order_relaxed);
        total.store(t, std::memory_order_relaxed);
        return !cancel.load(std::memory_order_relaxed);
    }
};

// Runs work on a thread of its own and returns when it has ended, running the event loop
// meanwhile; tick runs on this thread every few milliseconds. The work must not touch widgets.
void runInBackground(const std::function<void()>& work, const std::function<void()>& tick);

// The same under a progress dialog of the parent that shows when the work takes more than a
// moment: its bar follows progress (a busy bar while total is 0) and its Cancel sets
// progress.cancel.
void runWithProgressDialog(QWidget* parent, const QString& label, WorkProgress& progress,
                           const std::function<void()>& work);

} // namespace quorvel::gui
