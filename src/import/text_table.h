#pragma once
// Text tables: lines of numbers separated by blanks, tabs, commas or semicolons.

#include <string_view>

#include "import/import.h"

namespace qvix::importer {

// The first two numbers of each line of numbers. Comment lines (#, %, ! or ;
// first), empty lines and lines before the first line of numbers are skipped.
// Throws QvixError("line N ...") for a later line without two numbers and for
// a line whose numbers have a comma as decimal separator.
RawSpectrum readTextTable(std::string_view bytes);

// One number of a table: the real number syntax with at least one digit, or
// nan, inf, infinity (any case, optional sign). Overflow gives an infinity.
bool tableNumber(std::string_view token, double& value);

}  // namespace qvix::importer
