// A 2-D image whose rows are named as quantities (EXTEN0 or BANDIDn), none of
// them a wavelength: the first row is the spectrum, on the header's axis 1.

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

bool identify(const Hdu& h) { return isRowsImage(h.info) && !rowNames(h).empty(); }

std::vector<Entry> entries(const Hdu& h) {
    XUnit unit;
    const auto rule = axisRule(h.header, 1, unit);
    if (!rule) return {};
    Entry e = onAxis(h, h.info.naxes[0], 1, *rule);
    e.take(unit);
    return {e};
}

}  // namespace

extern const Layout namedRowsLayout{"named_rows", identify, entries, readOnAxis};

}  // namespace qvix::importer
