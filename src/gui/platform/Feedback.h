#pragma once
// The system beep and the busy (hourglass) pointer.

namespace quorvel::gui {

class Feedback {
  public:
    virtual ~Feedback() = default;
    virtual void beep() = 0;
    virtual void setBusy(bool busy) = 0;
};

} // namespace quorvel::gui
