// A one-dimensional flux image beside a wavelength image of the same length:
// "FLUX" and "WAVELENGTH", or per arm "B_FLUX" and "B_WAVE". A wavelength
// image beyond the primary HDU is the x of a flux image, never a spectrum.

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

bool isWavelengthName(const std::string& n) { return n == "WAVELENGTH" || n == "WAVE" || n == "LAMBDA"; }

// "B_FLUX" -> "B_"; the primary and "FLUX" -> "".
std::optional<std::string> fluxPrefix(const std::string& name) {
    if (name.empty()) return std::string();
    if (name.ends_with("FLUX")) return name.substr(0, name.size() - 4);
    return std::nullopt;
}
std::optional<std::string> wavePrefix(const std::string& name) {
    for (const char* w : {"WAVELENGTH", "WAVE", "LAMBDA"})
        if (name.ends_with(w)) return name.substr(0, name.size() - std::string_view(w).size());
    return std::nullopt;
}

bool isWavelengths(const Hdu& h) { return wavePrefix(h.info.name) && h.number > 1; }

// The HDU of the flux image's wavelengths, 0 when none.
int wavelengthHdu(const Hdu& h) {
    const auto prefix = fluxPrefix(h.info.name);
    if (!prefix) return 0;
    const std::vector<HduInfo>& all = h.file.hdus();
    for (std::size_t j = 0; j < all.size(); ++j) {
        const HduInfo& w = all[j];
        if (int(j) + 1 == h.number || w.type != IMAGE_HDU || w.length != h.info.length) continue;
        if (wavePrefix(w.name) == prefix && isWavelengthName(w.name.substr(prefix->size()))) return int(j) + 1;
    }
    return 0;
}

bool identify(const Hdu& h) {
    return h.info.type == IMAGE_HDU && h.info.length > 0 && (isWavelengths(h) || wavelengthHdu(h));
}

std::vector<Entry> entries(const Hdu& h) {
    if (isWavelengths(h)) return {};
    Entry e = h.entry(h.info.length);
    const int xhdu = wavelengthHdu(h);
    // The wavelength image's own unit (its pixels' BUNIT, or an x unit
    // keyword), else one the flux header names.
    const Header waves = h.file.header(xhdu);
    std::string unit;
    for (const char* key : {"BUNIT", "XUNITS", "CUNIT1"})
        if (unit.empty()) unit = waves.str(key).value_or("");
    const XUnit x = unit.empty() ? dataUnit(h.header) : statedUnit(unit, h.file.hdu(xhdu).name);
    e.how = Beside{xhdu, 1, 1, x.scale};
    e.take(x);
    return {e};
}

}  // namespace

extern const Layout wavelengthBesideFluxLayout{"wavelength_beside_flux", identify, entries, readBeside};

}  // namespace qvix::importer
