// A 2-D image whose rows are named as quantities (EXTEN0 or BANDIDn), one of
// them the wavelength: its pixels are the x of the flux row (the one named
// FLUX or SPECTRUM, else the first other row).

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

struct Rows {
    std::optional<LONGLONG> wave, flux;
};

Rows named(const Hdu& h) {
    const std::vector<std::string> names = rowNames(h);
    Rows r;
    for (std::size_t i = 0; i < names.size() && LONGLONG(i) < h.info.naxes[1]; ++i) {
        if (!r.wave && (names[i].starts_with("WAVE") || names[i].starts_with("LAMBDA"))) r.wave = LONGLONG(i);
        if (!r.flux && (names[i].starts_with("FLUX") || names[i].starts_with("SPECTRUM"))) r.flux = LONGLONG(i);
    }
    return r;
}

bool identify(const Hdu& h) { return isRowsImage(h.info) && named(h).wave; }

std::vector<Entry> entries(const Hdu& h) {
    const Rows r = named(h);
    const LONGLONG flux = r.flux.value_or(*r.wave == 0 ? 1 : 0);
    return {besideInRows(h, *r.wave, flux, dataUnit(h.header))};
}

}  // namespace

extern const Layout wavelengthRowLayout{"wavelength_row", identify, entries, readBeside};

}  // namespace qvix::importer
