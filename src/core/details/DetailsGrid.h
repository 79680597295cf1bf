#pragma once
// The grid of a stated problem as the fit details and the degree scan read it: the variables in
// use with their values and centers, and the function values, without copying any of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel::details {

struct DetailsGrid {
    int lastVar = 0;
    std::array<std::size_t, 4> n{1, 1, 1, 1}; // values per axis; 1 beyond lastVar
    std::array<const double*, 4> x{};         // the values; nullptr beyond lastVar
    std::array<double, 4> center{};           // 0 beyond lastVar
    const double* funVal = nullptr;           // FunVal's storage
    std::array<std::size_t, 4> stride{};      // FunVal's strides (it may be larger)
    std::size_t count = 1;                    // grid points

    double offset(int k, std::size_t i) const {
        return x[static_cast<std::size_t>(k)]
                   ? x[static_cast<std::size_t>(k)][i] - center[static_cast<std::size_t>(k)]
                   : 0.0;
    }
    double value(std::size_t i0, std::size_t i1, std::size_t i2, std::size_t i3) const {
        return funVal[i0 + stride[1] * i1 + stride[2] * i2 + stride[3] * i3];
    }
};

// The grid of the session as the last ApplySpecs left it. Refuses, with a message naming the
// variable, when a variable has fewer values or function values than its count says, or a value
// or center is not a finite number.
[[nodiscard]] Status detailsGrid(const Session& session, DetailsGrid& grid);

// The name of variable k as the messages and listings show it ("x", or "variable 2" unnamed).
std::string variableName(const Session& session, int k);

} // namespace quorvel::details
