#pragma once
// A control array: a window's widgets indexed by the number of the variable or row they show,
// txtVarx[k] as the handlers write it with an int k.

#include <array>
#include <cassert>
#include <cstddef>

namespace quorvel::gui {

template <typename T, int N> class ControlArray {
  public:
    // k must be 0..N-1; a debug build checks.
    T& operator[](int k) { return items_[checked(k)]; }
    const T& operator[](int k) const { return items_[checked(k)]; }

    static constexpr int size() { return N; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    static std::size_t checked(int k) {
        assert(k >= 0 && k < N && "control number outside the array");
        return static_cast<std::size_t>(k);
    }
    std::array<T, static_cast<std::size_t>(N)> items_{};
};

} // namespace quorvel::gui
