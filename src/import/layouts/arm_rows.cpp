// DESI's spectra and coadd files: per spectrograph arm a 2-D flux image of
// one row per target or exposure ("B_FLUX"), beside the arm's 1-D wavelength
// image ("B_WAVELENGTH") and images of the same shape of inverse variance
// ("B_IVAR", 0 where a pixel has no weight) and mask ("B_MASK", non-zero where
// a pixel is bad); row r is row r of the targets' table FIBERMAP (TARGETID,
// OBJTYPE, EXPID in a file of single exposures). Each row of each arm is an
// entry; arms that overlap in wavelength stay entries of their own.

#include "import/image_reads.h"

namespace qvix::importer {
namespace {

struct ArmRow {
    int wave = 0, ivar = 0, mask = 0;  // HDUs, 0 when the file has none
    LONGLONG first = 1;                // of the row in the flux image
    double scale = 1;                  // of the wavelengths to Angstrom
};

// The HDU named `name` that is an image of the shape of `like`, 0 when none.
int sameShape(const Hdu& h, const std::string& name, const HduInfo& like) {
    const std::vector<HduInfo>& all = h.file.hdus();
    for (std::size_t j = 0; j < all.size(); ++j)
        if (all[j].type == IMAGE_HDU && all[j].name == name && all[j].naxis == like.naxis && all[j].naxes == like.naxes)
            return int(j) + 1;
    return 0;
}

// The arm's wavelength image: 1-D, as long as a flux row.
int wavelengths(const Hdu& h, const std::string& arm) {
    const std::vector<HduInfo>& all = h.file.hdus();
    for (const char* w : {"WAVELENGTH", "WAVE"})
        for (std::size_t j = 0; j < all.size(); ++j)
            if (all[j].type == IMAGE_HDU && all[j].name == arm + w && all[j].length == h.info.naxes[0] &&
                all[j].length > 0)
                return int(j) + 1;
    return 0;
}

// "B_FLUX" -> "B_"; none for other names.
std::optional<std::string> armOf(const std::string& name, const char* suffix) {
    const std::string_view s = suffix;
    if (name.size() <= s.size() || !name.ends_with(s) || name[name.size() - s.size() - 1] != '_') return std::nullopt;
    return name.substr(0, name.size() - s.size());
}

// Rows of flux, also a single row (a coadd of one target).
bool isRows(const HduInfo& info) { return info.type == IMAGE_HDU && info.naxis == 2 && info.naxes[0] >= 2; }

bool isFlux(const Hdu& h) {
    const auto arm = armOf(h.info.name, "FLUX");
    return arm && isRows(h.info) && wavelengths(h, *arm);
}

// An arm's IVAR or MASK image is claimed, and gives no entry of its own.
bool isBesideFlux(const Hdu& h) {
    for (const char* q : {"IVAR", "MASK"})
        if (const auto arm = armOf(h.info.name, q)) {
            // The flux image of the same shape has the wavelengths of a row of this one.
            return isRows(h.info) && sameShape(h, *arm + "FLUX", h.info) && wavelengths(h, *arm);
        }
    return false;
}

bool identify(const Hdu& h) { return isFlux(h) || isBesideFlux(h); }

// A cell of the targets' table as a label; 64-bit target numbers exactly.
std::string label(FitsFile& file, int hdu, int col, LONGLONG row) {
    LONGLONG repeat = 0, width = 0;
    const int type = file.columnType(hdu, col, repeat, width);
    if (type == TLONGLONG || type == TLONG || type == TSHORT || type == TBYTE) {
        LONGLONG v = 0;
        file.readColumn(hdu, col, TLONGLONG, row, 1, 1, &v);
        return std::to_string(v);
    }
    return file.cellText(hdu, col, row);
}

std::vector<Entry> entries(const Hdu& h) {
    if (!isFlux(h)) return {};
    const std::string arm = *armOf(h.info.name, "FLUX");
    const int wave = wavelengths(h, arm);
    const Header waves = h.file.header(wave);
    const XUnit unit = statedUnit(waves.str("BUNIT").value_or(""), h.file.hdu(wave).name);
    const ArmRow each{wave, sameShape(h, arm + "IVAR", h.info), sameShape(h, arm + "MASK", h.info), 1, unit.scale};
    // The targets' table, read only where it has a row for each flux row.
    int targets = 0, id = 0, type = 0, exposure = 0;
    const LONGLONG width = h.info.naxes[0], rows = h.info.naxes[1];
    for (std::size_t j = 0; j < h.file.hdus().size(); ++j)
        if (h.file.hdu(int(j) + 1).type == BINARY_TBL && h.file.hdu(int(j) + 1).name == "FIBERMAP") {
            int cols = 0;
            LONGLONG tableRows = 0;
            h.file.tableShape(int(j) + 1, cols, tableRows);
            if (tableRows != rows) break;
            targets = int(j) + 1;
            const Header t = h.file.header(targets);
            for (int c = 1; c <= cols; ++c) {
                const std::string name = upper(t.str("TTYPE" + std::to_string(c)).value_or(""));
                if (name == "TARGETID") id = c;
                if (name == "OBJTYPE") type = c;
                if (name == "EXPID") exposure = c;
            }
        }
    std::vector<Entry> out;
    for (LONGLONG r = 0; r < rows && out.size() < h.room; ++r) {
        Entry e = h.entry(width);
        ArmRow how = each;
        how.first = r * width + 1;
        e.how = how;
        e.take(unit);
        e.where += ", arm " + arm.substr(0, arm.size() - 1) + ", row " + std::to_string(r + 1);
        std::string target;
        if (id) target = "target " + label(h.file, targets, id, r + 1);
        if (type) {
            const std::string t = label(h.file, targets, type, r + 1);
            if (!t.empty()) target += (target.empty() ? "" : " ") + t;
        }
        if (exposure)
            target += (target.empty() ? "exposure " : ", exposure ") + label(h.file, targets, exposure, r + 1);
        if (!target.empty()) e.object = target;
        out.push_back(std::move(e));
    }
    return out;
}

// A chunk of wavelengths, flux, weights and mask in turn; a pixel of weight 0
// or a non-zero mask is left out.
void read(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& how = std::any_cast<const ArmRow&>(e.how);
    std::vector<double> xs, ivar, mask;
    auto chunk = [&](int hdu, LONGLONG first, LONGLONG n, std::vector<double>& into) {
        into.clear();
        if (hdu) file.readImage(hdu, first, n, [&](LONGLONG, double v) { into.push_back(v); });
    };
    for (LONGLONG done = 0; done < e.count; done += Chunk) {
        const LONGLONG n = std::min(Chunk, e.count - done);
        chunk(how.wave, 1 + done, n, xs);
        chunk(how.ivar, how.first + done, n, ivar);
        chunk(how.mask, how.first + done, n, mask);
        file.readImage(e.hdu, how.first + done, n, [&](LONGLONG k, double v) {
            const std::size_t i = std::size_t(k - 1);
            if ((!ivar.empty() && ivar[i] == 0) || (!mask.empty() && mask[i] != 0)) return;
            sink(xs[i] * how.scale, v);
        });
    }
}

}  // namespace

extern const Layout armRowsLayout{"arm_rows", identify, entries, read};

}  // namespace qvix::importer
