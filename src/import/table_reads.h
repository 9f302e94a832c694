#pragma once
// What the binary-table layouts share: the columns that hold x, flux and a
// mask, found by their names, and the reading of them.

#include <optional>
#include <string>
#include <vector>

#include "import/layout.h"

namespace qvix::importer {

struct Columns {
    std::vector<std::string> names;  // TTYPEn in upper case
    LONGLONG rows = 0;
    int x = 0, flux = 0, mask = 0;   // from 1; mask 0 when none
    LONGLONG xRepeat = 0, fluxRepeat = 0;
    bool wavelength = true;          // else a velocity or frequency, taken as it stands
    int column(std::string_view name) const;  // 0 when none
};

// The x and flux columns of a binary table when it names them, both numeric.
std::optional<Columns> findColumns(const Hdu& h);

// How the x of the columns is read: the factor to Angstrom, the unit, its notices.
XUnit columnUnit(const Hdu& h, const Columns& c);

// Pixel k of a spectrum is, in a pixel-a-row table (`row` 0), row k's cell;
// in a row of cells, the k-th element of row `row`'s cell. With `step`, the
// x column holds the row's first wavelength and column `step` its step.
struct Cells {
    int x = 0, flux = 0, mask = 0, step = 0;
    LONGLONG row = 0;
    double scale = 1;
    bool log10 = false;
};
Entry tableEntry(const Hdu& h, const Columns& c, LONGLONG count, const Cells& cells);
void readCells(FitsFile& file, const Entry& e, const PointSink& sink);

}  // namespace qvix::importer
