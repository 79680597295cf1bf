#pragma once
// The print form of a number written straight into a buffer, for the long tables of a save.

#include <cstddef>

namespace quorvel {

// Room a line written by printFormLine may need.
constexpr std::size_t PrintFormLineRoom = 25; // "-1.23456789012346E-308 " and CR LF

// Writes the print form of value (the same text as printForm) and a CR LF at out; returns the end.
char* printFormLine(char* out, double value);

} // namespace quorvel
