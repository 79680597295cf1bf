/*
 * Turns a chosen path into its problem file's path, dropping the suffix only when the disk
 * confirms the shorter path.
 */
#include "results/ProblemPaths.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace quorvel {

namespace {

constexpr std::string_view DataSuffix = ".dat";

} // namespace

bool isDataFileOfPair(const std::string& path) {
    // A bare ".dat" is refused, as stripping it would leave an empty path.
    if (path.size() <= DataSuffix.size() || !path.ends_with(DataSuffix)) return false;
    const std::string problem = path.substr(0, path.size() - DataSuffix.size());
    // With an error code, a failed lookup yields false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(problem, error);
}

std::string problemFileFor(const std::string& chosen) {
    if (!isDataFileOfPair(chosen)) return chosen;
    return chosen.substr(0, chosen.size() - DataSuffix.size());
}

} // namespace quorvel
