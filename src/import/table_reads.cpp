/*
 * Finds the x, flux and mask columns of a binary table by name and reads their cells as points.
 * findColumns picks the columns, tableEntry stores the choice in the entry as a Cells value, and
 * readCells later takes that value out again to read the points in chunks. Column numbers count
 * from 1 throughout, with 0 for none, so they index `names` only after subtracting 1.
 */
#include "import/table_reads.h"

#include <cmath>

namespace qvix::importer {

int Columns::column(std::string_view name) const {
    for (std::size_t c = 0; c < names.size(); ++c)
        if (names[c] == name) return int(c) + 1;
    return 0;
}

// Tries the name sets in order and takes the first that gives both an x and a flux column. If
// either chosen column then proves not numeric, the table is refused; later sets are not tried.
std::optional<Columns> findColumns(const Hdu& h) {
    if (h.info.type != BINARY_TBL) return std::nullopt;
    Columns c;
    int cols = 0;
    h.file.tableShape(h.number, cols, c.rows);
    // A column without a name still adds an empty one, so that names[i - 1] stays column i.
    for (int i = 1; i <= cols; ++i) c.names.push_back(upper(h.header.str("TTYPE" + std::to_string(i)).value_or("")));
    // Plain names first, then an extraction's optimal and boxcar columns;
    // radio spectra give a velocity or frequency in place of a wavelength.
    struct Names {
        std::vector<std::string_view> x, y;
        std::string_view mask;
        bool wavelength;
        bool byName;  // the first of the intensity names present, else the file's first such column
    };
    static const std::vector<Names> known = {
        {{"WAVELENGTH", "WAVE", "LAMBDA", "LAM", "LOGLAM"}, {"FLUX", "INTENSITY", "SPEC", "FLUX_DENSITY", "COUNTS"}, "", true, false},
        {{"OPT_WAVE"}, {"OPT_FLAM", "OPT_COUNTS"}, "OPT_MASK", true, true},
        {{"BOX_WAVE"}, {"BOX_FLAM", "BOX_COUNTS"}, "BOX_MASK", true, true},
        {{"VHELIO", "VELOCITY", "FREQ"}, {"FLUXDENS", "FLUX"}, "", false, true},
    };
    // The first column of the file that has one of the names.
    auto first = [&](const std::vector<std::string_view>& of) {
        // The file's column order decides, not the order of the names: a table with LOGLAM before
        // WAVE gives LOGLAM.
        for (int i = 1; i <= cols; ++i)
            for (std::string_view n : of)
                if (c.names[std::size_t(i - 1)] == n) return i;
        return 0;
    };
    for (const Names& l : known) {
        c.x = first(l.x);
        c.flux = 0;
        if (l.byName) {
            // Here the order of the names decides: OPT_FLAM is taken even when OPT_COUNTS stands
            // earlier in the file.
            for (std::string_view n : l.y)
                if (!c.flux) c.flux = c.column(n);
        } else {
            c.flux = first(l.y);
        }
        if (c.x && c.flux) {
            c.mask = l.mask.empty() ? 0 : c.column(l.mask);
            c.wavelength = l.wavelength;
            break;
        }
    }
    if (!c.x || !c.flux) return std::nullopt;
    if (!h.file.numericColumn(h.number, c.x, c.xRepeat) || !h.file.numericColumn(h.number, c.flux, c.fluxRepeat))
        return std::nullopt;
    if (c.mask) {
        LONGLONG repeat = 0, width = 0;
        // A mask has to be logical and have one element per flux element to be matched pixel by
        // pixel; otherwise it is dropped and the spectrum is read without it.
        if (h.file.columnType(h.number, c.mask, repeat, width) != TLOGICAL || repeat != c.fluxRepeat) c.mask = 0;
    }
    return c;
}

XUnit columnUnit(const Hdu& h, const Columns& c) {
    const std::string name = c.names[std::size_t(c.x - 1)];
    const std::string unit = h.header.str("TUNIT" + std::to_string(c.x)).value_or("");
    // log10 of Angstrom by the surveys' convention, whatever TUNIT spells
    if (name == "LOGLAM") return {};
    return c.wavelength ? statedUnit(unit, name) : asItStands(name, unit);
}

// The caller's `cells` supplies the row and the step column; the other fields are set here from
// the columns found. The scale is copied before take() moves the unit away.
Entry tableEntry(const Hdu& h, const Columns& c, LONGLONG count, const Cells& cells) {
    Entry e = h.entry(count);
    XUnit unit = columnUnit(h, c);
    Cells how = cells;
    how.x = c.x;
    how.flux = c.flux;
    how.mask = c.mask;
    how.scale = unit.scale;
    how.log10 = c.names[std::size_t(c.x - 1)] == "LOGLAM";
    e.how = how;
    e.take(std::move(unit));
    return e;
}

// Reads Chunk pixels at a time into reused buffers. Masked pixels are skipped, so the sink may get
// fewer points than e.count.
void readCells(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& c = std::any_cast<const Cells&>(e.how);
    auto read = [&](int col, int type, LONGLONG done, LONGLONG n, void* buf) {
        // With one pixel per row, `done` advances the row and the element stays 1; with a spectrum
        // in one row, the row is fixed and `done` advances the element.
        if (c.row == 0) file.readColumn(e.hdu, col, type, done + 1, 1, n, buf);
        else file.readColumn(e.hdu, col, type, c.row, done + 1, n, buf);
    };
    double w0 = 0, dw = 0;
    if (c.step) {
        w0 = file.cell(e.hdu, c.x, c.row);
        dw = file.cell(e.hdu, c.step, c.row);
    }
    // Sized for one chunk, or less for a short spectrum, and at least 1 so that data() points at
    // storage even for a count of 0.
    std::vector<double> xs(std::size_t(std::min(Chunk, std::max<LONGLONG>(e.count, 1)))), ys(xs.size());
    std::vector<char> mask(c.mask ? xs.size() : 0);
    for (LONGLONG done = 0; done < e.count; done += Chunk) {
        const LONGLONG n = std::min(Chunk, e.count - done);
        if (!c.step) read(c.x, TDOUBLE, done, n, xs.data());
        read(c.flux, TDOUBLE, done, n, ys.data());
        if (c.mask) read(c.mask, TLOGICAL, done, n, mask.data());
        for (LONGLONG k = 0; k < n; ++k) {
            if (c.mask && !mask[std::size_t(k)]) continue;  // a pixel the extraction left out
            // done + k is the pixel's index in the whole spectrum, so the steps run on across
            // chunks. With w0 = 3.5 and dw = 0.0001, pixel 5000 gives 4.0, which is 10000 if the
            // column is logarithmic.
            double x = c.step ? w0 + dw * double(done + k) : xs[std::size_t(k)];
            if (c.log10) x = std::pow(10.0, x);
            sink(x * c.scale, ys[std::size_t(k)]);
        }
    }
}

}  // namespace qvix::importer
