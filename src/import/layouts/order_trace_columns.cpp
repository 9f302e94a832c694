// ESO's CRIRES+ extracted spectra: a binary table per detector (its EXTNAME),
// a pixel a row, whose columns come in triples named by echelle order and
// trace, "02_01_SPEC", "02_01_ERR", "02_01_WL" (the wavelength in nm). Each
// pair of SPEC and WL is a spectrum, in the order of the SPEC columns.

#include <charconv>

#include "import/table_reads.h"

namespace qvix::importer {
namespace {

struct Triple {
    int spec = 0, wl = 0;  // columns, from 1
    int order = 0, trace = 0;
};

// "02_01_SPEC" -> order 2, trace 1.
std::optional<Triple> specName(std::string_view name) {
    Triple t;
    const auto number = [&](int& out) {
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), out);
        if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '_') return false;
        name.remove_prefix(std::size_t(end - name.data()) + 1);
        return true;
    };
    if (name.empty() || name.front() < '0' || name.front() > '9' || !number(t.order) || !number(t.trace) ||
        name != "SPEC")
        return std::nullopt;
    return t;
}

std::vector<Triple> triples(const Hdu& h) {
    std::vector<Triple> out;
    if (h.info.type != BINARY_TBL) return out;
    int cols = 0;
    LONGLONG rows = 0;
    h.file.tableShape(h.number, cols, rows);
    std::vector<std::string> names;
    for (int i = 1; i <= cols; ++i) names.push_back(upper(h.header.str("TTYPE" + std::to_string(i)).value_or("")));
    for (int i = 1; i <= cols; ++i) {
        auto t = specName(names[std::size_t(i - 1)]);
        if (!t) continue;
        const std::string prefix = names[std::size_t(i - 1)].substr(0, names[std::size_t(i - 1)].size() - 4);
        for (int j = 1; j <= cols && !t->wl; ++j)
            if (names[std::size_t(j - 1)] == prefix + "WL") t->wl = j;
        LONGLONG specRepeat = 0, wlRepeat = 0;
        if (!t->wl || !h.file.numericColumn(h.number, i, specRepeat) ||
            !h.file.numericColumn(h.number, t->wl, wlRepeat) || specRepeat != 1 || wlRepeat != 1)
            continue;
        t->spec = i;
        out.push_back(*t);
    }
    return out;
}

bool identify(const Hdu& h) { return !triples(h).empty(); }

std::vector<Entry> entries(const Hdu& h) {
    int cols = 0;
    LONGLONG rows = 0;
    h.file.tableShape(h.number, cols, rows);
    std::vector<Entry> out;
    for (const Triple& t : triples(h)) {
        if (out.size() >= h.room) break;
        std::string unit = h.header.str("TUNIT" + std::to_string(t.wl)).value_or("");
        if (unit.empty()) unit = "nm";
        const XUnit x = statedUnit(unit, h.header.str("TTYPE" + std::to_string(t.wl)).value_or(""));
        Entry e = h.entry(rows);
        Cells cells;
        cells.x = t.wl;
        cells.flux = t.spec;
        cells.scale = x.scale;
        e.how = cells;
        e.take(x);
        e.where += ", order " + std::to_string(t.order) + ", trace " + std::to_string(t.trace);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

extern const Layout orderTraceColumnsLayout{"order_trace_columns", identify, entries, readCells};

}  // namespace qvix::importer
