/*
 * Reads a table whose columns are fixed by position: the bars of the first header line cut the
 * later header lines and the rows into fields. Header lines are gathered first, and the first row
 * after them settles which columns hold the x and the flux and by what rule the x is converted.
 * From then on a row either becomes one point for the sink or, when one of its two fields is null,
 * is only counted for a closing note. A row before the header, a header line after a row, or a
 * field that is no number ends the reading with a QvixError.
 */
#include "import/text/ipac_table.h"

#include "base/errors.h"
#include "import/text/column_names.h"
#include "import/text/tokens.h"
#include "system/drive.h"

namespace qvix::importer::text {
namespace {

// Stands for no column; in readIpac it also tells that the columns have not been picked yet.
constexpr std::size_t None = std::size_t(-1);

struct Header {
    // Positions of the bars in the first header line. Column k lies between bars[k] and bars[k +
    // 1], so there is one column fewer than bars.
    std::vector<std::size_t> bars;
    std::vector<std::string> lines[4];  // names, types, units, nulls
    std::size_t count = 0;

    // The field under column k: from after its left bar up to its right bar,
    // where some writers let a value reach.
    std::string_view field(std::string_view l, std::size_t k) const {
        const std::size_t start = bars[k] + 1;
        // A row may end before its last columns; their fields are then empty, which isNull takes
        // as null.
        if (start >= l.size()) return {};
        // With bars at 0, 6 and 12, column 0 takes positions 1 to 6 and column 1 positions 7 to
        // 12. In a header line the last of these is the bar itself, dropped below.
        std::string_view f = l.substr(start, bars[k + 1] + 1 - start);
        if (!f.empty() && f.back() == '|') f.remove_suffix(1);
        return trimmed(f);
    }
    // A value left blank, "null", or what the null line gives for its column.
    bool isNull(std::string_view v, std::size_t k) const {
        return v.empty() || equalsNoCase(v, "null") || (count > 3 && !lines[3][k].empty() && v == lines[3][k]);
    }
    void add(std::string_view line, const std::string& where) {
        if (count == 4) throw QvixError(where + " is a fifth header line; an IPAC table has four at most");
        // Only the names line sets the bars. Later header lines are cut at the same positions, so
        // each list in `lines` that is filled has one entry per column, and an index into the
        // names fits the others too.
        if (count == 0) {
            for (std::size_t k = 0; k < line.size(); ++k)
                if (line[k] == '|') bars.push_back(k);
            if (bars.size() < 3) throw QvixError("its IPAC header names fewer than two columns");
        }
        for (std::size_t k = 0; k + 1 < bars.size(); ++k) lines[count].emplace_back(field(line, k));
        ++count;
    }
};

// The x and flux columns.
struct Picked {
    std::size_t wave = None, flux = None;
    bool wavelength = true;
};

// Takes the first column with a known x name and the first with a known flux name. When only one
// of them is found, it is dropped as well and both are chosen by type.
Picked pick(const Header& h) {
    Picked p;
    const std::vector<std::string>& names = h.lines[0];
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (const XKind x = xKind(names[k]); p.wave == None && x != XKind::None) {
            p.wave = k;
            p.wavelength = x == XKind::Wavelength;
        } else if (p.flux == None && isFluxName(names[k])) {
            p.flux = k;
        }
    }
    if (p.wave != None && p.flux != None) return p;
    // No names known: the first two columns of numbers, by their types.
    p = Picked{};
    for (std::size_t k = 0; k < names.size() && p.flux == None; ++k) {
        // Without a types line, or with a blank type, a column counts as numbers. Types "char",
        // "double", "real" give column 1 as the x and column 2 as the flux.
        const std::string_view type = h.count > 1 ? std::string_view(h.lines[1][k]) : std::string_view{};
        if (!type.empty() && (type[0] == 'c' || type[0] == 'C' || equalsNoCase(type, "date"))) continue;
        (p.wave == None ? p.wave : p.flux) = k;
    }
    if (p.flux == None) throw QvixError("its IPAC table has fewer than two columns of numbers");
    return p;
}

}  // namespace

// The line must not be empty, since its first character is read unchecked.
bool isIpacLine(std::string_view line) { return line.front() == '\\' || line.front() == '|'; }

TableEnd readIpac(Lines& lines, const PointsSink& sink, bool firstRowOnly) {
    PointBatches out(sink);
    Header header;
    Picked col;
    XRule rule;
    std::string_view waveName, fluxName;
    std::size_t rows = 0, nulls = 0;
    std::string_view line;
    while (lines.next(line)) {
        auto where = [&] { return "line " + std::to_string(lines.number()); };
        if (trimmed(line).empty() || line.front() == '\\') continue;
        if (line.front() == '|') {
            // The columns and the rule were settled from the header at the first row, so a header
            // line after it would come too late to count.
            if (rows || nulls) throw QvixError(where() + " is a header line of the IPAC table among its rows");
            header.add(line, where());
            continue;
        }
        if (header.count == 0) throw QvixError(where() + " comes before the IPAC table's header of column names");
        // Done at the first row, when the types and units lines, if there are any, have been read.
        // pick either sets both columns or throws, so this runs once.
        if (col.wave == None) {
            col = pick(header);
            waveName = header.lines[0][col.wave];
            fluxName = header.lines[0][col.flux];
            rule = xRule("the x column " + quoted(waveName), header.count > 2 ? header.lines[2][col.wave] : "",
                         col.wavelength, equalsNoCase(waveName, "LOGLAM"));
        }
        const std::string_view w = header.field(line, col.wave), f = header.field(line, col.flux);
        // Nulls are sorted out before the fields are parsed, or a "null" would be refused as no
        // number.
        if (header.isNull(w, col.wave) || header.isNull(f, col.flux)) {
            ++nulls;
            continue;
        }
        double x, y;
        if (!tableNumber(w, x))
            throw QvixError(where() + ": " + quoted(w) + " in the column " + quoted(waveName) + " is not a number");
        if (!tableNumber(f, y))
            throw QvixError(where() + ": " + quoted(f) + " in the column " + quoted(fluxName) + " is not a number");
        ++rows;
        out.add(rule(x), y);
        // A null row does not count as the first: the reading goes on to the first row with two
        // numbers. The result returned here carries no notes and no unit.
        if (firstRowOnly) {
            out.flush();
            return {};
        }
    }
    out.flush();
    if (header.count == 0) throw QvixError("its IPAC table has no header of column names");
    // With a header but no rows the rule was never set, and the notes and the unit stay empty.
    TableEnd end{std::move(rule.notes), rule.unit};
    if (nulls) end.notes.push_back(rowsLeftOut(nulls, "a null wavelength or flux"));
    return end;
}

}  // namespace qvix::importer::text
