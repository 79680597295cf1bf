#pragma once
// quorvel-batch --plot: the slice plot of the plot window, written to a file without a display.

#include <string>
#include <string_view>
#include <vector>

#include "model/Session.h"
#include "model/Status.h"

namespace quorvel::batch {

struct PlotOptions {
    std::string out;             // --plot OUT.png|pdf|svg
    std::string along;           // --along NAME
    std::vector<std::string> at; // --at NAME=VALUE, in the order given
    bool requested() const { return !out.empty(); }
};

// The usage lines of the plot options.
extern const char* const PlotUsage;

// True when ARG is one of the plot options; it then takes its value from argv[i + 1] (advancing i).
// Returns false with a message when the value is missing.
bool isPlotOption(std::string_view arg);
bool takePlotOption(std::string_view arg, int& i, int argc, char** argv, PlotOptions& options,
                    std::string& message);

// Refuses --along or --at without --plot, --plot with --eval, and an output whose suffix is not
// png, pdf or svg.
Status checkPlotOptions(const PlotOptions& options, bool eval);

// Writes the data and fit of the fitted session along the chosen variable, the others at the grid
// values nearest to those given (their middle values when not given). Refuses an unknown
// variable, a value that is not a number, or a file that cannot be written.
Status writeBatchPlot(const Session& session, const PlotOptions& options);

} // namespace quorvel::batch
