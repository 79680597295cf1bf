#pragma once
// A four-dimensional table of doubles with contiguous storage, the first index fastest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quorvel {

// Allocates like std::allocator, but a vector resized without a value leaves its doubles
// unwritten: a table about to be written whole need not be zeroed first.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    using std::allocator<T>::allocator;
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class Table4 {
  public:
    Table4() { recreate(0, 0, 0, 0); }

    // Gives axis k the index range 0..u_k and sets every element to 0. Returns false, leaving
    // the table as it was, when a bound is negative or the storage cannot be had.
    bool recreate(std::int32_t u0, std::int32_t u1, std::int32_t u2, std::int32_t u3) noexcept;
    // The same shape change with the elements left undefined, for a table its caller writes whole.
    bool recreateUnfilled(std::int32_t u0, std::int32_t u1, std::int32_t u2, std::int32_t u3) noexcept;

    // Number of elements that a table with these upper bounds holds, or 0 when a bound is
    // negative or the count does not fit a size_t.
    static std::size_t elementCount(std::int32_t u0, std::int32_t u1, std::int32_t u2,
                                    std::int32_t u3) noexcept;

    std::int32_t upper(int axis) const { return extent_[static_cast<std::size_t>(axis)] - 1; }
    std::int32_t extent(int axis) const { return extent_[static_cast<std::size_t>(axis)]; }
    std::size_t size() const { return data_.size(); }

    // Distance in elements between neighbours along an axis.
    std::size_t stride(int axis) const { return stride_[static_cast<std::size_t>(axis)]; }

    std::size_t index(std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3) const {
        return static_cast<std::size_t>(i0) + stride_[1] * static_cast<std::size_t>(i1) +
               stride_[2] * static_cast<std::size_t>(i2) + stride_[3] * static_cast<std::size_t>(i3);
    }
    double& operator()(std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3) {
        return data_[index(i0, i1, i2, i3)];
    }
    double operator()(std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3) const {
        return data_[index(i0, i1, i2, i3)];
    }
    // Element at four indices held in an array (the function editor's current point).
    double& at(const std::array<std::int32_t, 4>& i) { return (*this)(i[0], i[1], i[2], i[3]); }
    double at(const std::array<std::int32_t, 4>& i) const { return (*this)(i[0], i[1], i[2], i[3]); }

    double* data() { return data_.data(); }
    const double* data() const { return data_.data(); }

    bool operator==(const Table4& other) const = default;

  private:
    bool reshape(std::int32_t u0, std::int32_t u1, std::int32_t u2, std::int32_t u3, bool fill) noexcept;

    std::array<std::int32_t, 4> extent_{};
    std::array<std::size_t, 4> stride_{};
    std::vector<double, UninitialisedAllocator<double>> data_;
};

} // namespace quorvel
