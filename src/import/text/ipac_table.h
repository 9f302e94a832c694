#pragma once
// IPAC tables: "\" lines of keywords and comments, then up to four header
// lines between "|" bars (names, types, units, null values), then rows whose
// fields stand between the bars' positions.

#include <string>
#include <string_view>
#include <vector>

#include "import/points.h"
#include "import/text/lines.h"

namespace qvix::importer::text {

// Whether a table whose first line that is not blank is `line` is an IPAC table.
bool isIpacLine(std::string_view line);

// Hands on the table's rows in file order, in batches, or only the first. The x and flux
// columns are picked by their names, else the first two columns of numbers by
// their types. Throws QvixError with the reason.
TableEnd readIpac(Lines& lines, const PointsSink& sink, bool firstRowOnly = false);

}  // namespace qvix::importer::text
