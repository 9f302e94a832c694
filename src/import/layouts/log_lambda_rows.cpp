// SDSS and LAMOST: a 2-D image whose first row is the flux, its x log10 of
// the wavelength by COEFF0 (at pixel 1) and COEFF1 (a pixel's step).

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

bool identify(const Hdu& h) { return isRowsImage(h.info) && coeffRule(h.header); }

std::vector<Entry> entries(const Hdu& h) {
    Entry e = onAxis(h, h.info.naxes[0], 1, *coeffRule(h.header));
    e.xUnit = "Angstrom";
    return {e};
}

}  // namespace

extern const Layout logLambdaRowsLayout{"log_lambda_rows", identify, entries, readOnAxis};

}  // namespace qvix::importer
