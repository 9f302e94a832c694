// IRAF's multispec image: each row an aperture, its dispersion in the specN
// attributes of the WAT2 strings; a third axis holds quantities beside the
// spectrum (sky, sigma), of which the first is the spectrum itself.

#include <map>

#include "base/errors.h"
#include "import/layout.h"
#include "import/multispec.h"

namespace qvix::importer {
namespace {

// One row's way to its wavelengths, filled by entries() and taken back out of Entry::how by
// read(). The specN text is kept as it stands and parsed only when the row is read.
struct Aperture {
    LONGLONG first = 1;
    std::string spec;
    double ltv = 0, ltm = 1, scale = 1;
};

bool identify(const Hdu& h) {
    return h.info.type == IMAGE_HDU && h.info.naxis >= 1 &&
           h.header.str("WAT0_001").value_or("").find("system=multispec") != std::string::npos;
}

std::vector<Entry> entries(const Hdu& h) {
    std::vector<Entry> out;
    if (h.info.naxis > 3) return out;
    const LONGLONG width = h.info.naxes[0], rows = h.info.naxis >= 2 ? h.info.naxes[1] : 1;
    const std::map<long, std::string> specs = specAttributes(h.header.wat2());
    const double ltv = h.header.num("LTV1").value_or(0), ltm = h.header.num("LTM1_1").value_or(1);
    // read() divides by this value, so a zero is refused before any entry is made.
    if (ltm == 0) throw QvixError("its keyword LTM1_1 is 0");
    const XUnit unit = statedUnit(watUnits(h.header), "multispec");
    auto add = [&](long row, const std::string& value) {
        // A one-dimensional image has only row 1, whatever number its specN attribute carries.
        if (h.info.naxis == 1) row = 1;
        if (row < 1 || row > rows)
            throw QvixError("the multispec keywords are damaged (spec" + std::to_string(row) +
                            " names a row the image does not have)");
        Entry e = h.entry(width);
        // Pixels count from 1 through the whole image: with a width of 2048, row 3 starts at 2 *
        // 2048 + 1 = 4097. Since row is at most rows, a third axis is never read past its first
        // plane.
        e.how = Aperture{LONGLONG(row - 1) * width + 1, value, ltv, ltm, unit.scale};
        e.aperture = specAperture(value).value_or(0);
        e.take(unit);
        e.where += ", aperture " + std::to_string(*e.aperture) + " (row " + std::to_string(row) + ")";
        out.push_back(std::move(e));
    };
    if (h.aperture) {
        // The chosen aperture's row must exist; the others are not listed.
        for (const auto& [n, v] : specs)
            if (specAperture(v) == *h.aperture) {
                add(n, v);
                break;
            }
        return out;
    }
    if (h.info.naxis == 1) {
        if (specs.empty()) throw QvixError("the multispec keywords are damaged (no dispersion for its first row)");
        add(specs.begin()->first, specs.begin()->second);
        return out;
    }
    if (!specs.count(1)) throw QvixError("the multispec keywords are damaged (no dispersion for its first row)");
    // Attributes numbered outside the image are passed over here, while a chosen aperture with
    // such a number makes add() throw.
    for (const auto& [n, v] : specs)
        if (n >= 1 && n <= rows && out.size() < h.room) add(n, v);
    return out;
}

void read(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& how = std::any_cast<const Aperture&>(e.how);
    const SpecLine spec = parseSpecLine(how.spec);
    // Pixels of the row beyond the nw its dispersion covers are not read.
    const LONGLONG count = std::min<LONGLONG>(spec.nw, e.count);
    file.readImage(e.hdu, how.first, count, [&](LONGLONG l, double v) {
        // Undoes the image section or binning, as specWavelength() is given the original pixel:
        // LTV1 = -100 and LTM1_1 = 1 turn pixel 1 into 101.
        sink(specWavelength(spec, (double(l) - how.ltv) / how.ltm) * how.scale, v);
    });
}

}  // namespace

extern const Layout multispecLayout{"multispec", identify, entries, read, true};

}  // namespace qvix::importer
