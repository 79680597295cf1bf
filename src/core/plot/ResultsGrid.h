#pragma once
// The fitted results as the plots read them: the grid's values, the given and the fitted value at
// every grid point, and the polynomial anywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Session.h"
#include "model/Status.h"
#include "model/Table4.h"

namespace quorvel::plot {

using Index4 = std::array<std::int32_t, 4>;

// The polynomial of the session's results at the offsets from the centers, in the very order of
// operations that the evaluation window uses, so both give the same double. The caller checks
// the shapes first (ResultsGrid::make does).
double polynomialAt(const Session& session, const PerVar<double>& offset);

class ResultsGrid {
  public:
    // The view of the session's results. The fitted values come from FunEst when it has the
    // grid's shape (a fit of this run); otherwise, as after Open, they are computed here. Returns
    // nullopt with a message when there are no results or their tables do not match the grid.
    [[nodiscard]] static std::optional<ResultsGrid> make(const Session& session, std::string& message);

    // True while the session's tables and value arrays are still the ones this view reads (an
    // editor that re-shapes them leaves the view pointing at storage that is gone).
    [[nodiscard]] bool matches(const Session& session) const;

    const Session& session() const { return *session_; }
    int lastVar() const { return lastVar_; }
    // Number of values of variable k (1 beyond the variables in use).
    std::int32_t count(int k) const { return count_[static_cast<std::size_t>(k)]; }
    std::size_t pointCount() const;
    double value(int k, std::int32_t i) const {
        return x_[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
    }
    std::string name(int k) const;
    // The smallest and largest value of variable k, and whether its values ascend, as they were
    // when the view was made.
    double lowest(int k) const { return lowest_[static_cast<std::size_t>(k)]; }
    double highest(int k) const { return highest_[static_cast<std::size_t>(k)]; }
    [[nodiscard]] bool ascending(int k) const { return ascending_[static_cast<std::size_t>(k)]; }

    double given(const Index4& i) const { return given_[offset(givenStride_, i)]; }
    double fitted(const Index4& i) const { return fitted_[offset(fittedStride_, i)]; }
    double residual(const Index4& i) const { return given(i) - fitted(i); }

    // Raw access for the passes over the whole grid.
    const double* givenData() const { return given_; }
    const double* fittedData() const { return fitted_; }
    std::size_t givenStride(int k) const { return givenStride_[static_cast<std::size_t>(k)]; }
    std::size_t fittedStride(int k) const { return fittedStride_[static_cast<std::size_t>(k)]; }

  private:
    static std::size_t offset(const std::array<std::size_t, 4>& stride, const Index4& i) {
        return static_cast<std::size_t>(i[0]) * stride[0] + static_cast<std::size_t>(i[1]) * stride[1] +
               static_cast<std::size_t>(i[2]) * stride[2] + static_cast<std::size_t>(i[3]) * stride[3];
    }

    const Session* session_ = nullptr;
    int lastVar_ = 0;
    Index4 count_{1, 1, 1, 1};
    std::array<const double*, 4> x_{};
    std::array<double, 4> lowest_{}, highest_{};
    std::array<bool, 4> ascending_{};
    const double* given_ = nullptr;
    const double* fitted_ = nullptr;
    std::array<std::size_t, 4> givenStride_{};
    std::array<std::size_t, 4> fittedStride_{};
    // Fitted values computed here when FunEst does not hold them; shared so copies stay cheap.
    std::shared_ptr<Table4> ownFitted_;
};

} // namespace quorvel::plot
