// A 2-D image whose rows share the header's spectral axis 1: a spectrum each,
// named by its LINEn keyword where there is one.

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

bool identify(const Hdu& h) {
    XUnit unit;
    return isRowsImage(h.info) && axisRule(h.header, 1, unit);
}

std::vector<Entry> entries(const Hdu& h) {
    XUnit unit;
    const XRule rule = *axisRule(h.header, 1, unit);
    const LONGLONG width = h.info.naxes[0], rows = h.info.naxes[1];
    std::vector<Entry> out;
    for (LONGLONG r = 0; r < rows && out.size() < h.room; ++r) {
        Entry e = onAxis(h, width, r * width + 1, rule);
        e.take(unit);
        e.where += ", row " + std::to_string(r + 1);
        if (const auto line = h.header.str("LINE" + std::to_string(r + 1)); line && !line->empty())
            e.where += " " + *line;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

extern const Layout rowsOnAxisLayout{"rows_on_axis", identify, entries, readOnAxis};

}  // namespace qvix::importer
