#pragma once
// The batch command's grid data options: import, fill from a formula, export of the residuals
// and evaluation of a file of points.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::batch {

struct DataOptions {
    std::string importPath; // --import FILE.csv
    std::string degrees;    // --degrees D0[,D1,...]
    std::string centers;    // --centers C0[,C1,...]
    std::string names;      // --names N0[,N1,...]
    std::string formula;    // --formula EXPR
    std::string residuals;  // --residuals OUT.csv
    std::string evalFile;   // --eval-file POINTS.csv
    bool given[7] = {};     // which of them were given

    bool importing() const { return given[0]; }
    bool any() const;
};

// The usage lines of these options.
extern const char* const DataUsage;

// Takes the option at argv[i] (and its value, moving i on) when it is one of these. Returns
// false when it is not; sets message when it is but its value is missing or given twice.
bool takeDataOption(std::string_view arg, int& i, int argc, char** argv, DataOptions& options,
                    std::string& message);

// Runs the command with these options: reads PROBLEM or imports the grid, fills, fits, saves,
// writes the residuals and prints the report, the value at the point, or the points file's
// fitted values. Returns the exit status.
int runDataCommand(const std::string& problem, bool save, bool eval, const std::vector<std::string>& point,
                   const DataOptions& options);

} // namespace quorvel::batch
