#pragma once
// Which file of a problem pair a path names: the problem file, or its data file (the problem
// file's path followed by ".dat").

#include <string>

namespace quorvel {

// True when path ends in ".dat" and the problem file it belongs to (the path without ".dat")
// exists beside it. A ".dat" file without such a problem file may be a problem file itself.
bool isDataFileOfPair(const std::string& path);

// The problem file to open for a chosen path: the problem file of a pair's data file, or the
// chosen path itself.
std::string problemFileFor(const std::string& chosen);

} // namespace quorvel
