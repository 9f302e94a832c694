// A binary table whose rows are spectra: the x and flux cells of a row hold
// one spectrum each (an order, an aperture, a detector segment), or a row's
// WAVELENGTH cell its first wavelength and DELTAW its step (NPOINTS valid).

#include "base/errors.h"
#include "import/table_reads.h"

namespace qvix::importer {
namespace {

bool identify(const Hdu& h) {
    const auto c = findColumns(h);
    return c && !(c->xRepeat == 1 && c->fluxRepeat == 1);
}

std::vector<Entry> entries(const Hdu& h) {
    const Columns c = *findColumns(h);
    const bool startStep = c.xRepeat == 1 && c.fluxRepeat > 1 && c.names[std::size_t(c.x - 1)] == "WAVELENGTH" &&
                           c.column("DELTAW");
    if (c.xRepeat != c.fluxRepeat && !startStep)
        throw QvixError("its wavelength and intensity cells differ in length");
    const int label = [&] {
        for (const char* n : {"SPORDER", "ORDER", "APERTURE", "SEGMENT", "FIBER", "FIBERID"})
            if (const int k = c.column(n)) return k;
        return 0;
    }();
    const Entry each = tableEntry(h, c, c.fluxRepeat, Cells{});
    std::vector<Entry> out;
    for (LONGLONG r = 1; r <= c.rows && out.size() < h.room; ++r) {
        Entry e = each;
        Cells cells = std::any_cast<const Cells&>(each.how);
        cells.row = r;
        if (startStep) {
            cells.step = c.column("DELTAW");
            if (const int np = c.column("NPOINTS"))
                e.count = std::min<LONGLONG>(c.fluxRepeat, std::max<LONGLONG>(0, LONGLONG(h.file.cell(h.number, np, r))));
        }
        e.how = cells;
        if (c.rows > 1) e.where += ", row " + std::to_string(r);
        if (label) e.where += ", " + c.names[std::size_t(label - 1)] + " " + h.file.cellText(h.number, label, r);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

extern const Layout tableOfArraysLayout{"table_of_arrays", identify, entries, readCells};

}  // namespace qvix::importer
