#pragma once
// The Help command: where the help file is looked for, and what is said when it is nowhere.

#include <string>
#include <vector>

namespace quorvel::commands {

// The help file's name in each of the places below.
inline constexpr const char* HelpFileName = "quorvel.hlp";

// The places to try in order: the start directory first, then beside the program (where it is
// found when started elsewhere), then an installed program's share/quorvel beside its bin
// folder. A place that is the same as an earlier one, once cleaned, is tried once.
std::vector<std::string> helpPlaces(const std::string& startDir, const std::string& programDir);

// The message when no place could be shown; places as the user is to read them.
std::string helpNotFound(const std::vector<std::string>& places);

} // namespace quorvel::commands
