// The fit on small sessions: one thread and several give the same bits. The input gives the
// number of variables, then per variable its number of values, degree and spacing (one byte
// each), then every double the session needs, eight bytes each (zeros when the input runs out).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fit/Compute.h"
#include "model/Session.h"

using namespace quorvel;

namespace {

// Hands out the fuzz input from front to back. Past the end each byte is 0, so a short input still
// fills a whole session.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double number() {
        std::uint8_t raw[8] = {};
        for (std::uint8_t& b : raw)
            b = byte();
        double v = 0;
        // Copies the raw bits, so the input can produce NaN, infinities, -0 and subnormals as well
        // as ordinary numbers.
        std::memcpy(&v, raw, sizeof v);
        return v;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

// Compares bits and not values: a NaN equals itself when its bits agree, and -0 differs from 0.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The sizes are compared first, which keeps memcmp inside both tables.
bool sameBits(const Table4& a, const Table4& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

// Input that cannot form a fit returns 0 early; abort is kept for a difference between the two
// fits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    Session s;
    s.startUp();
    // LastVar is the index of the last variable, so a byte that gives 0 means one variable.
    s.LastVar = in.byte() % MaxVars;
    s.ResetVariableArrays();
    PerVar<bool> spaced{};
    for (int k = 0; k <= s.LastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        s.VarName.push_back("v" + std::to_string(k));
        // A byte of 7 gives 1 + 7 % 4 = 4 values; the degree then falls between 0 and 4, both
        // included.
        s.Points[idx] = 1 + in.byte() % 4;
        s.Degree[idx] = in.byte() % (s.Points[idx] + 1);
        // Compute takes the spacing as an argument of its own, so the array and the session must
        // carry the same flag.
        spaced[idx] = s.Spaced[idx] = in.byte() % 2 == 0;
        s.PowerBasis[idx] = true;
    }
    for (int k = 0; k <= s.LastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        s.LowerLimit[idx] = in.number();
        s.UpperLimit[idx] = in.number();
        s.Center[idx] = in.number();
        s.Step[idx] = (s.UpperLimit[idx] - s.LowerLimit[idx]) / s.Points[idx];
        if (!s.ResizeVarValues(k)) return 0;
        for (double& x : s.values(k))
            x = in.number();
    }
    s.SyncAxisCounts();
    if (!s.Coef.recreate(s.Degree[0], s.Degree[1], s.Degree[2], s.Degree[3])) return 0;
    if (!s.FunVal.recreate(s.Points[0], s.Points[1], s.Points[2], s.Points[3])) return 0;
    for (std::size_t i = 0; i < s.FunVal.size(); ++i)
        s.FunVal.data()[i] = in.number();
    if (!CheckFitSpecs(s)) return 0;

    // Both copies are taken once the session is filled and checked, so the two fits start from
    // equal state and neither sees the other's results.
    Session one = s, several = s;
    // The thread count is set outside the session and holds for the next Compute, so each call
    // must come just before its own fit.
    setFitThreads(1);
    const FitOutcome a = Compute(one, spaced);
    setFitThreads(4);
    const FitOutcome b = Compute(several, spaced);
    if (a != b || one.ResultsReady != several.ResultsReady || one.Singular != several.Singular) std::abort();
    if (!sameBits(one.Coef, several.Coef) || !sameBits(one.FunEst, several.FunEst)) std::abort();
    // Walks the scalar results through member pointers, so another double of Session joins the
    // comparison by being added to this list.
    for (auto field : {&Session::CorrCoef, &Session::StdError, &Session::SumSqResid, &Session::AvgFunGiven,
                       &Session::AvgFunEst})
        if (!sameBits(one.*field, several.*field)) std::abort();
    return 0;
}
