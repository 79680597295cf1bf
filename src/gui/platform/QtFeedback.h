#pragma once
// The system beep and the wait cursor over the whole application.

#include "gui/platform/Feedback.h"

namespace quorvel::gui {

class QtFeedback : public Feedback {
  public:
    ~QtFeedback() override;
    void beep() override;
    // Busy twice is busy once: the cursor is stacked only on the first call.
    void setBusy(bool busy) override;

  private:
    bool busy_ = false;
};

} // namespace quorvel::gui
