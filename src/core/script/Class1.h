#pragma once
// The extension object "sh": the hyperbolic and inverse trigonometric functions the script
// language lacks, with the constants they use.

#include <cstdint>
#include <functional>

namespace quorvel {

class Class1 {
  public:
    double pi = 0;
    double halfpi = 0;
    double e = 0;
    double x = 0;
    std::int32_t ierr = 0;

    // Also receives every error number, so the main window's ierr follows the object's.
    void setErrorSink(std::function<void(std::int32_t)> sink);

    // On a failing step each returns 0 and records 5 (invalid argument), 6 (overflow) or
    // 11 (division by zero) in ierr and in the sink.
    double Asin(double v);
    double Acos(double v);
    double Sinh(double v);
    double Cosh(double v);
    double Tanh(double v);
    double Asinh(double v);
    double Acosh(double v);
    double Atanh(double v);

  private:
    std::function<void(std::int32_t)> sink_;
};

} // namespace quorvel
