#pragma once
// The outcome of a core operation that can be refused: success, or a message a person can act on.

#include <string>
#include <utility>

namespace quorvel {

class [[nodiscard]] Status {
  public:
    static Status success() { return Status(); }
    static Status failure(std::string message) { return Status(std::move(message)); }

    [[nodiscard]] bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& message() const { return message_; }

  private:
    Status() = default;
    explicit Status(std::string message) : ok_(false), message_(std::move(message)) {}
    bool ok_ = true;
    std::string message_;
};

} // namespace quorvel
