// A binary table of a pixel a row: columns of x and flux by their names
// (WAVELENGTH and FLUX and their kin, an extraction's OPT_ and BOX_ columns
// with their masks, a radio spectrum's velocity or frequency).

#include "import/table_reads.h"

namespace qvix::importer {
namespace {

bool identify(const Hdu& h) {
    const auto c = findColumns(h);
    return c && c->xRepeat == 1 && c->fluxRepeat == 1;
}

std::vector<Entry> entries(const Hdu& h) {
    const Columns c = *findColumns(h);
    if (c.rows == 0) return {};
    return {tableEntry(h, c, c.rows, Cells{})};
}

}  // namespace

extern const Layout tableColumnsLayout{"table_columns", identify, entries, readCells};

}  // namespace qvix::importer
