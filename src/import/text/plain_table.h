#pragma once
// Plain text tables: lines of numbers separated by blanks, tabs, commas or
// semicolons, below a header that may name the columns and their units.

#include <string>
#include <vector>

#include "import/points.h"
#include "import/text/lines.h"

namespace qvix::importer::text {

// Whether the table separates its fields by commas, which decides what
// "1234,5" is; reads the lines until it knows.
bool commaSeparated(Lines& lines);

// What the commas of a table are.
enum class Commas { None, Decimal, Separators };

// Hands on the table's rows in file order, in batches, or only the first.
// Comment lines (#, %, ! or ; first) and empty lines are skipped, and so are
// the lines before the first line of numbers, but a header line naming a
// wavelength and a flux column picks those columns, and a line of units after
// it gives the wavelengths' unit: they are converted to Angstrom, or a note
// says they stay as they are. Without such a header, the first two numbers of
// each line. Throws QvixError with the reason, such as "line N does not hold
// two numbers" for a line after the data began, or a comma decimal wherever
// it stands.
TableEnd readPlain(Lines& lines, Commas commas, const PointsSink& sink, bool firstRowOnly = false);

}  // namespace qvix::importer::text
