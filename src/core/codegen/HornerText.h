#pragma once
// The nested Horner levels as the generated code writes them, in the order of Evaluate.

#include <string>

#include "codegen/ExportModel.h"

namespace quorvel::codegen {

enum class HornerStyle { C, Python, NumPy, Fortran };

// The statements of the function's body from the offsets to the returned value, indented for
// the function body of the style.
std::string hornerBody(const ExportModel& model, HornerStyle style);

} // namespace quorvel::codegen
