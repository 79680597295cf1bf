#pragma once
// Counts the beeps and follows the busy pointer, remembering every state it was given.

#include <QList>

#include "gui/platform/Feedback.h"

namespace quorvel::gui {

class CountingFeedback : public Feedback {
  public:
    void beep() override { ++beeps; }
    void setBusy(bool on) override {
        busy = on;
        busyStates.append(on);
        if (on) ++busyCount;
    }

    int beeps = 0;
    bool busy = false;      // the pointer is busy now
    int busyCount = 0;      // how many times it was made busy
    QList<bool> busyStates; // every state set, in order
};

} // namespace quorvel::gui
