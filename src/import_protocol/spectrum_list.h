#pragma once
// The spectra a file holds, as `qvix-import --list FILE` writes them: a header
// line naming the columns, then one line a spectrum, its fields separated by
// tabs: number, layout, where, object, points (or "no data"), x unit, lowest
// x, highest x. Its writer and its reader are here together, and header-only,
// so that the window, which reads the list from qvix-import and never links
// CFITSIO, shares them with the import.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qvix::importer {

// One spectrum of a file: its number (from 1, as --spectrum counts), where it
// is (HDU name or number, row, order or aperture), the header's object name,
// its finite points and the x of its first and last point, in the file's
// order; the name of the layout that read it, the unit of its x, and whether
// it holds no data at all (every point masked, of zero weight, zero or not
// finite). Read back from a list line, firstX is the lowest x and lastX the
// highest.
struct SpectrumEntry {
    int number = 0;
    std::string where;
    std::string object;
    std::size_t points = 0;
    double firstX = 0, lastX = 0;
    std::string layout;
    std::string xUnit;
    bool noData = false;
    bool operator==(const SpectrumEntry&) const = default;
};

// The first line of the list.
inline constexpr std::string_view ListHeader = "number\tlayout\twhere\tobject\tpoints\tx unit\tlowest x\thighest x";
// The points field of an entry that holds no data.
inline constexpr std::string_view NoDataField = "no data";

namespace list_detail {

template <class Int>
bool readCount(std::string_view text, Int& out) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

inline bool readX(std::string_view text, double& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

}  // namespace list_detail

// One line of the list, without a line end. A tab or a line break inside a
// name becomes a blank; x is written in its shortest form that reads back to
// the same double, the lower of the two ends first.
inline std::string listLine(const SpectrumEntry& e) {
    auto oneLine = [](std::string s) {
        for (char& c : s)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        return s;
    };
    auto number = [](double v) {
        char buf[32];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        return std::string(buf, end);
    };
    return std::to_string(e.number) + "\t" + oneLine(e.layout) + "\t" + oneLine(e.where) + "\t" + oneLine(e.object) +
           "\t" + (e.noData ? std::string(NoDataField) : std::to_string(e.points)) + "\t" + oneLine(e.xUnit) + "\t" +
           number(std::min(e.firstX, e.lastX)) + "\t" + number(std::max(e.firstX, e.lastX));
}

// The whole output of --list for these entries.
inline std::string listText(const std::vector<SpectrumEntry>& entries) {
    std::string text = std::string(ListHeader) + "\n";
    for (const SpectrumEntry& e : entries) text += listLine(e) + "\n";
    return text;
}

// One entry line, without its line end. Nothing when it is not such a line:
// not eight fields, no place named, a number or count that is not plain
// decimal digits, an x that is not one finite number, a lowest x above the
// highest. The layout, the object and the x unit may be empty.
inline std::optional<SpectrumEntry> parseListLine(std::string_view line) {
    constexpr int Fields = 8;
    std::string_view fields[Fields];
    for (int i = 0; i < Fields; ++i) {
        const std::size_t tab = line.find('\t');
        if ((tab == std::string_view::npos) != (i == Fields - 1)) return std::nullopt;
        fields[i] = line.substr(0, tab);
        if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
    }
    SpectrumEntry e;
    e.noData = fields[4] == NoDataField;
    if (!list_detail::readCount(fields[0], e.number) || e.number < 1 || fields[2].empty() ||
        (!e.noData && !list_detail::readCount(fields[4], e.points)) || !list_detail::readX(fields[6], e.firstX) ||
        !list_detail::readX(fields[7], e.lastX) || e.firstX > e.lastX)
        return std::nullopt;
    e.layout = fields[1];
    e.where = fields[2];
    e.object = fields[3];
    e.xUnit = fields[5];
    return e;
}

// The whole output of --list: the header line, then any number of entry
// lines, each line ended by "\n" (a CR before it is allowed), the entries
// numbered 1, 2, 3 ... in order, since the window hands the number back as
// --spectrum N. Nothing when any of that is not so: then the output is not a
// list, whatever part of it reads as one. A list of no entries reads as one;
// what it means is the reader's to say.
inline std::optional<std::vector<SpectrumEntry>> parseSpectrumList(std::string_view text) {
    std::vector<SpectrumEntry> entries;
    bool header = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (header) {
            if (line != ListHeader) return std::nullopt;
            header = false;
            continue;
        }
        std::optional<SpectrumEntry> e = parseListLine(line);
        if (!e || std::size_t(e->number) != entries.size() + 1) return std::nullopt;
        entries.push_back(std::move(*e));
    }
    if (header) return std::nullopt;
    return entries;
}

}  // namespace qvix::importer
