// An image whose first two axes are both celestial (RA and DEC, GLON and
// GLAT, ELON and ELAT, in any projection), any further axis of length 1 (a
// radio image's frequency and Stokes axes): a picture of the sky, whose rows
// are no spectra. Refused, instead of read row by row with a longitude as x.

#include "base/errors.h"
#include "import/layout.h"

namespace qvix::importer {
namespace {

// The world coordinate standard's celestial axis types: RA and DEC, and the
// longitude and latitude pairs xLON/xLAT and xyLN/xyLT, before the projection
// ("RA---TAN", "GLON-CAR").
bool celestial(const Header& header, int axis) {
    std::string type = upper(header.str("CTYPE" + std::to_string(axis)).value_or(""));
    type = type.substr(0, type.find('-'));
    if (type == "RA" || type == "DEC") return true;
    return type.size() == 4 && (type.ends_with("LON") || type.ends_with("LAT") || type.ends_with("LN") ||
                                type.ends_with("LT"));
}

bool identify(const Hdu& h) {
    if (h.info.type != IMAGE_HDU || h.info.naxis < 2) return false;
    for (int i = 2; i < h.info.naxis; ++i)
        if (h.info.naxes[std::size_t(i)] != 1) return false;
    return celestial(h.header, 1) && celestial(h.header, 2);
}

std::vector<Entry> entries(const Hdu&) { throw QvixError("a sky image, not a spectrum"); }

void read(FitsFile&, const Entry&, const PointSink&) {}

}  // namespace

extern const Layout skyImageLayout{"sky_image", identify, entries, read};

}  // namespace qvix::importer
