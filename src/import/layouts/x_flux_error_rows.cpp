// Reduction tools' 2-D image: row 1 the x, row 2 the flux, row 3 its error,
// told by an x unit (XUNITS) or a wavelength CTYPE1 without CRVAL1.

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

std::string ctype(const Hdu& h) { return upper(h.header.str("CTYPE1").value_or("")); }

bool identify(const Hdu& h) {
    const std::string t = ctype(h);
    return isRowsImage(h.info) && !h.header.has("CRVAL1") &&
           (h.header.has("XUNITS") || t.starts_with("WAVE") || t.starts_with("AWAV") || t.starts_with("LAMBDA"));
}

std::vector<Entry> entries(const Hdu& h) {
    const XUnit unit = h.header.has("XUNITS") ? dataUnit(h.header)
                                              : statedUnit(h.header.str("CUNIT1").value_or(""), ctype(h));
    return {besideInRows(h, 0, 1, unit)};
}

}  // namespace

extern const Layout xFluxErrorRowsLayout{"x_flux_error_rows", identify, entries, readBeside};

}  // namespace qvix::importer
