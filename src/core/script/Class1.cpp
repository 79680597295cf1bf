#include "script/Class1.h"

#include <cmath>
#include <utility>

namespace quorvel {

namespace {

constexpr std::int32_t kInvalidArgument = 5;
constexpr std::int32_t kOverflow = 6;
constexpr std::int32_t kDivisionByZero = 11;

// One formula worked step by step: the first failing step records its error number, and every
// later step is skipped, so the formula's result is 0.
class Steps {
  public:
    double checked(double v) {
        if (failed()) return 0;
        if (std::isnan(v)) return fail(kInvalidArgument);
        if (std::isinf(v)) return fail(kOverflow);
        return v;
    }
    double mul(double a, double b) { return checked(a * b); }
    double add(double a, double b) { return checked(a + b); }
    double sub(double a, double b) { return checked(a - b); }
    double div(double a, double b) {
        if (failed()) return 0;
        if (b == 0) return fail(kDivisionByZero);
        return checked(a / b);
    }
    double sqrt(double v) {
        if (failed()) return 0;
        if (!(v >= 0)) return fail(kInvalidArgument);
        return checked(std::sqrt(v));
    }
    double log(double v) {
        if (failed()) return 0;
        if (!(v > 0)) return fail(kInvalidArgument);
        return checked(std::log(v));
    }
    double exp(double v) { return failed() ? 0 : checked(std::exp(v)); }
    double atan(double v) { return failed() ? 0 : checked(std::atan(v)); }

    bool failed() const { return error_ != 0; }
    std::int32_t error() const { return error_; }

  private:
    double fail(std::int32_t error) {
        error_ = error;
        return 0;
    }
    std::int32_t error_ = 0;
};

// Every function ends here: a failed formula gives 0 and leaves its number in ierr and the sink.
double finish(const Steps& steps, double result, std::int32_t& ierr,
              const std::function<void(std::int32_t)>& sink) {
    if (!steps.failed()) return result;
    ierr = steps.error();
    if (sink) sink(steps.error());
    return 0;
}

} // namespace

void Class1::setErrorSink(std::function<void(std::int32_t)> sink) {
    sink_ = std::move(sink);
}

double Class1::Asin(double v) {
    if (v == 1) return halfpi;
    if (v == -1) return -halfpi;
    Steps s;
    double r = s.atan(s.div(v, s.sqrt(s.sub(1, s.mul(v, v)))));
    return finish(s, r, ierr, sink_);
}

double Class1::Acos(double v) {
    Steps s;
    double r;
    if (v == 1)
        r = 0;
    else if (v == -1)
        r = s.mul(2, halfpi);
    else
        r = s.sub(halfpi, s.atan(s.div(v, s.sqrt(s.sub(1, s.mul(v, v))))));
    return finish(s, r, ierr, sink_);
}

double Class1::Sinh(double v) {
    Steps s;
    double a = s.exp(v);
    double b = s.exp(-v);
    double r = s.mul(s.sub(a, b), 0.5);
    return finish(s, r, ierr, sink_);
}

double Class1::Cosh(double v) {
    Steps s;
    double a = s.exp(v);
    double b = s.exp(-v);
    double r = s.mul(s.add(a, b), 0.5);
    return finish(s, r, ierr, sink_);
}

double Class1::Tanh(double v) {
    Steps s;
    double em = s.exp(-v);
    double numerator = s.mul(-2, em);
    double ep = s.exp(v);
    double r = s.add(1, s.div(numerator, s.add(em, ep)));
    return finish(s, r, ierr, sink_);
}

double Class1::Asinh(double v) {
    Steps s;
    double r = s.log(s.add(v, s.sqrt(s.add(s.mul(v, v), 1))));
    return finish(s, r, ierr, sink_);
}

double Class1::Acosh(double v) {
    Steps s;
    double r = s.log(s.add(v, s.sqrt(s.sub(s.mul(v, v), 1))));
    return finish(s, r, ierr, sink_);
}

double Class1::Atanh(double v) {
    Steps s;
    double r = s.mul(s.log(s.div(s.add(1, v), s.sub(1, v))), 0.5);
    return finish(s, r, ierr, sink_);
}

} // namespace quorvel
