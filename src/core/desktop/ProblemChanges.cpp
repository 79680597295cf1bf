#include "desktop/ProblemChanges.h"

#include <array>
#include <cstring>

namespace quorvel {

namespace {

constexpr std::uint64_t Prime = 0x100000001b3ULL;
constexpr std::uint64_t Offset = 0xcbf29ce484222325ULL;

// A 64-bit finalizer, so that nearby lane states give unrelated digests.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

class Digest {
  public:
    void add(std::uint64_t word) { h_ = (h_ ^ word) * Prime; }
    void add(bool flag) { add(std::uint64_t{flag ? 1u : 0u}); }
    void add(std::int32_t value) { add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(value))); }
    void add(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }
    void add(std::string_view text) {
        // The length first, so that "ab","c" and "a","bc" differ.
        add(static_cast<std::uint64_t>(text.size()));
        for (char c : text)
            add(std::uint64_t{static_cast<unsigned char>(c)});
    }
    // Large tables: four independent lanes keep the multiplier busy; every step is a bijection
    // of its lane, so a single changed value always changes the digest.
    void add(const double* values, std::size_t count) {
        add(static_cast<std::uint64_t>(count));
        std::array<std::uint64_t, 4> lane{Offset, Offset ^ 1, Offset ^ 2, Offset ^ 3};
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4)
            for (std::size_t l = 0; l < 4; ++l) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, values + i + l, sizeof bits);
                lane[l] = (lane[l] ^ bits) * Prime;
            }
        for (; i < count; ++i)
            add(values[i]);
        for (std::uint64_t l : lane)
            add(mix(l));
    }
    void add(const Table4& table) {
        for (int axis = 0; axis < 4; ++axis)
            add(table.extent(axis));
        add(table.data(), table.size());
    }
    std::uint64_t value() const { return mix(h_); }

  private:
    std::uint64_t h_ = Offset;
};

} // namespace

std::uint64_t panelDigest(std::string_view orderText, std::string_view namesText,
                          const PanelSnapshot& panel) {
    Digest d;
    d.add(orderText);
    d.add(namesText);
    for (const VariablePanel& v : panel.vars) {
        d.add(v.lowerText);
        d.add(v.upperText);
        d.add(v.centerText);
        d.add(v.degreeText);
        d.add(v.pointsText);
        d.add(v.spacedChecked);
    }
    return d.value();
}

std::uint64_t dataDigest(const Session& s, const PerVar<bool>& spacedChecked) {
    Digest d;
    d.add(s.LastVar);
    d.add(static_cast<std::uint64_t>(s.VarName.size()));
    for (const std::string& name : s.VarName)
        d.add(name);
    for (int k = 0; k < MaxVars; ++k) {
        const auto i = static_cast<std::size_t>(k);
        d.add(s.Points[i]);
        d.add(s.PowerBasis[i]);
        d.add(s.Period[i]);
        const bool typed = k <= s.LastVar && !spacedChecked[i];
        d.add(typed);
        if (typed) d.add(s.values(k).data(), s.values(k).size());
    }
    d.add(s.FunVal);
    d.add(s.ResultsReady);
    if (s.ResultsReady) {
        d.add(s.Coef);
        d.add(s.NumData);
        for (double stat : {s.CorrCoef, s.StdError, s.SumSqResid, s.AvgFunGiven, s.AvgFunEst})
            d.add(stat);
    }
    return d.value();
}

bool ChangeTracker::changed(const ProblemDigest& now, bool saveable) const {
    if (!saveable) return false;
    return !saved_ || !(*saved_ == now);
}

} // namespace quorvel
