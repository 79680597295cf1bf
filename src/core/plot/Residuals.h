#pragma once
// What the residual plots show of the whole grid: the range, a histogram, and a scatter against
// one variable thinned so that drawing stays quick on millions of points.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "plot/ResultsGrid.h"

namespace quorvel::plot {

struct ResidualRange {
    double min = 0, max = 0;   // over the finite residuals; 0, 0 when there is none
    std::size_t finite = 0;    // how many residuals are finite numbers
    std::size_t nonFinite = 0; // the others, left out of every residual plot
};

// One pass over every grid point.
ResidualRange residualRange(const ResultsGrid& grid);

struct Histogram {
    double from = 0, width = 1;      // left edge of the first bin and the common bin width
    std::vector<std::size_t> counts; // finite residuals per bin, the largest in the last bin
    double edge(std::size_t i) const { return from + width * static_cast<double>(i); }
};

// The finite residuals in `bins` equal bins over their range (0 chooses the number from the
// count: 2·n^(1/3), from 10 to 100). Residuals that are all equal fill one bin of width 1
// around them (or of their magnitude's thousandth, when that is larger).
Histogram residualHistogram(const ResultsGrid& grid, const ResidualRange& range, int bins = 0);

struct Scatter {
    std::vector<double> x, residual;
};

// Every finite residual against the value of variable `along`. Above `keepAll` points it is
// thinned: the variable's values make the columns (gathered into `maxColumns` equal spans when
// there are more), the residual range is cut into `bands` equal bands (fewer, down to 2, when the
// columns are so many that more than about 24000 points would stay), and one residual is kept
// per band of a column that holds any, the column's smallest and largest always among them. At a
// plot's resolution the picture is the same. The result does not depend on the number of threads.
Scatter residualScatter(const ResultsGrid& grid, int along, const ResidualRange& range, int bands = 200,
                        std::size_t keepAll = 20000, int maxColumns = 1000);

// The residual range, histogram and scatters of one set of results, each computed when it is first
// asked for, so a plot window pays only for the plots it shows.
class ResidualCache {
  public:
    explicit ResidualCache(ResultsGrid grid) : grid_(std::move(grid)) {}
    const ResultsGrid& grid() const { return grid_; }
    const ResidualRange& range();
    const Histogram& histogram();
    const Scatter& scatter(int along);

  private:
    ResultsGrid grid_;
    std::optional<ResidualRange> range_;
    std::optional<Histogram> histogram_;
    std::array<std::optional<Scatter>, 4> scatter_;
};

} // namespace quorvel::plot
