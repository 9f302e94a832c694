// APOGEE's visit files: a flux image of one row per detector chip (the first
// extension) beside an image of the same shape holding the wavelength of each
// pixel (the fourth extension, BUNIT 'Wavelength (Ang)'), the chips stored red
// to blue, each falling. The extensions between and after them (errors, masks,
// sky) are of the same shape and are no spectrum of their own. Rows that do
// not overlap in wavelength are the chips of one spectrum, joined; rows that
// overlap (an echelle's orders) are entries of their own.

#include <algorithm>

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

struct Chips {
    int xhdu = 0;
    LONGLONG width = 0;
    std::vector<LONGLONG> rows;  // from 0, in the order read
    double scale = 1;
};

bool sameShape(const HduInfo& a, const HduInfo& b) {
    return a.type == IMAGE_HDU && b.type == IMAGE_HDU && a.naxis == b.naxis && a.naxes == b.naxes;
}

// "Wavelength (Ang)" names its unit in parentheses.
std::optional<std::string> wavelengthUnit(const Header& header) {
    const std::string bunit = header.str("BUNIT").value_or("");
    if (!upper(bunit).starts_with("WAVELENGTH")) return std::nullopt;
    const std::size_t open = bunit.find('('), close = bunit.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::string();
    const std::string unit = trimmed(std::string_view(bunit).substr(open + 1, close - open - 1));
    return upper(unit) == "ANG" ? "Angstrom" : unit;
}

// The HDU of the wavelengths of HDU `flux`, the first image HDU of its shape
// in the file: a later one of that shape whose BUNIT names a wavelength.
int wavelengthHdu(const Hdu& h) {
    const std::vector<HduInfo>& all = h.file.hdus();
    for (int j = 1; j < h.number; ++j)
        if (sameShape(all[std::size_t(j - 1)], h.info)) return 0;
    for (int j = h.number + 1; j <= int(all.size()); ++j)
        if (sameShape(all[std::size_t(j - 1)], h.info) && wavelengthUnit(h.file.header(j))) return j;
    return 0;
}

// The wavelength image itself is claimed, and is no spectrum.
bool isWavelengths(const Hdu& h) {
    if (!wavelengthUnit(h.header)) return false;
    for (int j = 1; j < h.number; ++j)
        if (sameShape(h.file.hdu(j), h.info)) return true;
    return false;
}

bool identify(const Hdu& h) { return isRowsImage(h.info) && (isWavelengths(h) || wavelengthHdu(h)); }

std::vector<Entry> entries(const Hdu& h) {
    const int xhdu = wavelengthHdu(h);
    if (!xhdu) return {};
    const LONGLONG width = h.info.naxes[0], rows = h.info.naxes[1];
    const XUnit unit = statedUnit(*wavelengthUnit(h.file.header(xhdu)), "HDU " + std::to_string(xhdu));
    // Each row's first and last wavelength.
    struct Span {
        LONGLONG row;
        double first, last;
        double low() const { return std::min(first, last); }
        double high() const { return std::max(first, last); }
    };
    std::vector<Span> spans;
    for (LONGLONG r = 0; r < rows; ++r) {
        Span s{r, 0, 0};
        h.file.readImage(xhdu, r * width + 1, 1, [&](LONGLONG, double v) { s.first = v; });
        h.file.readImage(xhdu, (r + 1) * width, 1, [&](LONGLONG, double v) { s.last = v; });
        spans.push_back(s);
    }
    std::vector<Span> byLow = spans;
    std::sort(byLow.begin(), byLow.end(), [](const Span& a, const Span& b) { return a.low() < b.low(); });
    bool overlap = false;
    for (std::size_t i = 1; i < byLow.size(); ++i) overlap = overlap || !(byLow[i].low() > byLow[i - 1].high());
    std::vector<Entry> out;
    if (overlap) {
        for (const Span& s : spans) {
            if (out.size() >= h.room) break;
            Entry e = h.entry(width);
            e.how = Chips{xhdu, width, {s.row}, unit.scale};
            e.take(unit);
            e.where += ", row " + std::to_string(s.row + 1);
            out.push_back(std::move(e));
        }
        return out;
    }
    // Joined in the direction of the rows themselves, so that the whole runs
    // one way and is written rising.
    if (spans[0].first > spans[0].last) std::reverse(byLow.begin(), byLow.end());
    Chips how{xhdu, width, {}, unit.scale};
    Entry e = h.entry(width * rows);
    for (const Span& s : byLow) {
        how.rows.push_back(s.row);
        e.pieces.push_back(width);
    }
    e.how = how;
    e.take(unit);
    if (rows > 1) {
        e.where += ", " + std::to_string(rows) + " chips";
        e.notes.push_back("its " + std::to_string(rows) + " chips joined into one spectrum");
    }
    out.push_back(std::move(e));
    return out;
}

// Each row in turn: a chunk of its wavelengths, then the same chunk of flux.
void read(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& how = std::any_cast<const Chips&>(e.how);
    std::vector<double> xs;
    for (const LONGLONG row : how.rows) {
        const LONGLONG first = row * how.width + 1;
        for (LONGLONG done = 0; done < how.width; done += Chunk) {
            const LONGLONG n = std::min(Chunk, how.width - done);
            xs.clear();
            file.readImage(how.xhdu, first + done, n, [&](LONGLONG, double v) { xs.push_back(v * how.scale); });
            file.readImage(e.hdu, first + done, n, [&](LONGLONG k, double v) { sink(xs[std::size_t(k - 1)], v); });
        }
    }
}

}  // namespace

extern const Layout chipsLayout{"chips", identify, entries, read};

}  // namespace qvix::importer
