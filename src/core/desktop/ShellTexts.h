#pragma once
// The texts the main window's frame shows around the problem: the title, the status-bar
// messages, the close prompt and the lines copied from the results list.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The name a problem file is known by: the last part of its path (the whole path when it has
// no last part); empty for an empty path.
std::string problemName(std::string_view fileName);

// The main window's title with "[*]" where the changed marker goes: "cubic[*] - Quorvel", or
// "Quorvel[*]" before the problem has a file. A "[*]" inside the name is doubled, so it shows
// as it stands.
std::string windowTitleText(std::string_view fileName);

// "Saved cubic".
std::string savedMessage(std::string_view fileName);

// How long the fit took: "The fit took 4.2 ms", "The fit took 42 ms", "The fit took 1.25 s",
// "The fit took 2 min 5 s", or "The fit took less than 0.1 ms".
// A negative or non-finite duration counts as 0.
std::string fitTimeMessage(double seconds);

// The close prompt's question for a problem with unsaved changes.
std::string closePromptText(std::string_view fileName);

// The results list's lines as copied text: the rows given (all rows when none are given), in
// the list's order, each without its trailing blanks and ended by a line feed. Rows outside
// the list are skipped.
std::string copiedLines(const std::vector<std::string>& lines, const std::vector<int>& rows);

} // namespace quorvel
