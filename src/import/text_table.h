#pragma once
// Text tables: lines of numbers separated by blanks, tabs, commas or semicolons,
// IPAC tables, and either of them gzip-compressed.

#include <cstdint>
#include <string_view>

#include "import/import.h"

namespace qvix::importer {

// A text table is read whole: a larger one is refused before it is read, and
// so is one that decompresses to more.
inline constexpr std::uint64_t MaxTextTableBytes = std::uint64_t(256) << 20;

// Throws QvixError with the reason when a table of `bytes` is larger than the bound.
void checkTextTableSize(std::uint64_t bytes);

// The spectrum of a text table. A UTF-8 byte-order mark in front is skipped;
// the table ends at a Ctrl-Z. Comment lines (#, %, ! or ; first) and empty
// lines are skipped, and so are the lines before the first line of numbers,
// but a header line naming a wavelength and a flux column (the names of FITS
// tables: "# lambda flux err", "wavelength,flux") picks those columns, and a
// line of units after it ("# nm ...") gives the wavelengths' unit: they are
// converted to Angstrom, or a note says they stay as they are. Without such a
// header, the first two numbers of each line. A table whose first line starts
// with "\" or "|" is an IPAC table. Throws QvixError with the reason, such as
// "line N does not hold two numbers" for a line after the data began, or a
// comma decimal wherever it stands.
RawSpectrum readTextTable(std::string_view bytes);

// One number of a table: the real number syntax with at least one digit, or
// nan, inf, infinity (any case, optional sign). Overflow gives an infinity.
bool tableNumber(std::string_view token, double& value);

}  // namespace qvix::importer
