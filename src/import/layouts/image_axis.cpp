// A one-dimensional image, its x from the axis keywords of the world
// coordinate standard (linear, log10 by DC-FLAG, natural log by CTYPE -LOG)
// or, as SDSS writes them, log10 of the wavelength by COEFF0 and COEFF1.

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

std::optional<XRule> rule(const Hdu& h, XUnit& unit) {
    if (auto r = axisRule(h.header, longAxis(h.info), unit)) return r;
    return coeffRule(h.header);
}

bool identify(const Hdu& h) {
    XUnit unit;
    return h.info.type == IMAGE_HDU && h.info.length > 0 && rule(h, unit);
}

std::vector<Entry> entries(const Hdu& h) {
    XUnit unit;
    const XRule x = *rule(h, unit);
    Entry e = onAxis(h, h.info.length, 1, x);
    e.take(unit);
    return {e};
}

}  // namespace

extern const Layout imageAxisLayout{"image_axis", identify, entries, readOnAxis};

}  // namespace qvix::importer
