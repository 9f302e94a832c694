#include "import/text_table.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "import/gzip.h"
#include "import/units.h"
#include "system/drive.h"
#include "textforms/textforms.h"

namespace qvix::importer {
namespace {

// The column names of FITS tables, also for the columns of a text table. The
// x of a radio spectrum is no wavelength: it stays as it stands.
constexpr std::array<std::string_view, 5> WaveNames{"WAVELENGTH", "WAVE", "LAMBDA", "LAM", "LOGLAM"};
constexpr std::array<std::string_view, 4> OtherXNames{"FREQ", "FREQUENCY", "VELOCITY", "VHELIO"};
constexpr std::array<std::string_view, 6> FluxNames{"FLUX", "INTENSITY", "SPEC", "FLUX_DENSITY", "COUNTS", "FLUXDENS"};

constexpr char CtrlZ = 26;

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isPrimarySeparator(char c) { return isSpace(c) || c == ';'; }
bool isAnySeparator(char c) { return isPrimarySeparator(c) || c == ','; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isCommentLead(char c) { return c == '#' || c == '%' || c == '!' || c == ';'; }

enum class XKind { None, Wavelength, Other };

XKind xKind(std::string_view name) {
    for (std::string_view w : WaveNames)
        if (equalsNoCase(name, w)) return XKind::Wavelength;
    for (std::string_view w : OtherXNames)
        if (equalsNoCase(name, w)) return XKind::Other;
    return XKind::None;
}

bool isFluxName(std::string_view name) {
    for (std::string_view f : FluxNames)
        if (equalsNoCase(name, f)) return true;
    return false;
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    return t;
}

bool hasLetter(std::string_view t) {
    for (char c : t)
        if (isLetter(c)) return true;
    return false;
}

// The first `max` runs of `text` between separators.
template <typename Sep>
std::size_t split(std::string_view text, Sep isSep, std::string_view* out, std::size_t max) {
    std::size_t n = 0, i = 0;
    while (i < text.size() && n < max) {
        while (i < text.size() && isSep(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isSep(text[i])) ++i;
        if (i > start) out[n++] = text.substr(start, i - start);
    }
    return n;
}

// The runs between blanks, tabs, commas or semicolons, or with `delimiter`
// set, every field between two delimiters, empty ones included, without the
// blanks around it.
std::vector<std::string_view> fields(std::string_view text, char delimiter) {
    std::vector<std::string_view> out;
    if (delimiter) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t at = text.find(delimiter, start);
            out.push_back(trimmed(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
        return out;
    }
    // A unit in brackets may hold blanks: "wave[0.1 nm]".
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isAnySeparator(text[i])) ++i;
        const std::size_t start = i;
        int depth = 0;
        for (; i < text.size() && (depth > 0 || !isAnySeparator(text[i])); ++i) {
            if (text[i] == '[' || text[i] == '(') ++depth;
            else if ((text[i] == ']' || text[i] == ')') && depth > 0) --depth;
        }
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::string_view trimCommas(std::string_view t) {
    while (!t.empty() && t.front() == ',') t.remove_prefix(1);
    while (!t.empty() && t.back() == ',') t.remove_suffix(1);
    return t;
}

// A field between blanks or semicolons that reads as one number once its comma
// is a point, as "6562,8" does; "6562.8,1.5" is two numbers, not one.
bool commaDecimal(std::string_view piece, bool& hasComma) {
    piece = trimCommas(piece);
    std::string dotted(piece);
    hasComma = false;
    for (char& c : dotted)
        if (c == ',') {
            c = '.';
            hasComma = true;
        }
    double v;
    return tableNumber(dotted, v);
}

// The first field between blanks or semicolons that is one number with a
// comma decimal ("1234,5", "-0,25", "6,5e3"), or empty.
std::string_view commaDecimalPiece(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isPrimarySeparator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isPrimarySeparator(text[i])) ++i;
        const std::string_view piece = trimCommas(text.substr(start, i - start));
        const std::size_t comma = piece.find(',');
        if (comma == std::string_view::npos || piece.find(',', comma + 1) != std::string_view::npos) continue;
        if (comma == 0 || !isDigit(piece[comma - 1]) || comma + 1 == piece.size() || !isDigit(piece[comma + 1])) continue;
        bool hasComma;
        if (commaDecimal(piece, hasComma)) return piece;
    }
    return {};
}

// Lines ending at LF, CR LF or a lone CR, numbered from 1.
class Lines {
public:
    explicit Lines(std::string_view bytes) : bytes_(bytes) {}
    bool next(std::string_view& line) {
        if (pos_ >= bytes_.size()) return false;
        std::size_t end = pos_;
        while (end < bytes_.size() && bytes_[end] != '\n' && bytes_[end] != '\r') ++end;
        line = bytes_.substr(pos_, end - pos_);
        if (end == bytes_.size()) pos_ = end;
        else if (bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n') pos_ = end + 2;
        else pos_ = end + 1;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0, number_ = 0;
};

// A line's text without the blanks in front; `comment` tells whether it began
// with a comment mark, which is then left out too.
std::string_view content(std::string_view line, bool& comment) {
    std::string_view t = trimmed(line);
    comment = !t.empty() && isCommentLead(t.front());
    while (!t.empty() && (isCommentLead(t.front()) || isSpace(t.front()))) t.remove_prefix(1);
    return t;
}

// The first two fields of a line, both numbers.
bool firstTwoNumbers(std::string_view line, double& w, double& i) {
    std::string_view tokens[2];
    return split(line, isAnySeparator, tokens, 2) == 2 && tableNumber(tokens[0], w) && tableNumber(tokens[1], i);
}

std::string quoted(std::string_view t) { return "\"" + std::string(t) + "\""; }

// "name[unit]", "name (unit)": the name and the unit.
void nameAndUnit(std::string_view field, std::string_view& name, std::string_view& unit) {
    name = field;
    unit = {};
    const std::size_t open = field.find_first_of("[(");
    if (open == std::string_view::npos) return;
    const char close = field[open] == '[' ? ']' : ')';
    const std::size_t end = field.find(close, open + 1);
    name = trimmed(field.substr(0, open));
    unit = trimmed(field.substr(open + 1, (end == std::string_view::npos ? field.size() : end) - open - 1));
}

std::string_view withoutBrackets(std::string_view t) {
    t = trimmed(t);
    if (t.size() >= 2 && ((t.front() == '[' && t.back() == ']') || (t.front() == '(' && t.back() == ')')))
        t = trimmed(t.substr(1, t.size() - 2));
    return t;
}

std::string_view withoutQuotes(std::string_view t) {
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) t = t.substr(1, t.size() - 2);
    return trimmed(t);
}

// The columns a header line names, when it names a wavelength and a flux.
struct Columns {
    std::size_t wave = 0, flux = 1, count = 0;
    char delimiter = 0;  // ',' or ';' between the fields, else runs of blanks
    std::string waveName;
    std::string unit;  // from the line itself ("wavelength[nm]"), else empty
    bool wavelength = true, logWave = false;
};

// A field wholly in brackets after a name is that name's unit, not a column.
std::vector<std::pair<std::string_view, std::string_view>> namedFields(std::string_view text, char delimiter) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (std::string_view f : fields(text, delimiter)) {
        if (!delimiter && !out.empty() && withoutBrackets(f).size() + 2 == f.size() && out.back().second.empty()) {
            out.back().second = withoutBrackets(f);
            continue;
        }
        std::string_view name, unit;
        nameAndUnit(f, name, unit);
        out.emplace_back(withoutQuotes(name), unit);
    }
    return out;
}

char delimiterOf(std::string_view text) {
    if (text.find(',') != std::string_view::npos) return ',';
    if (text.find(';') != std::string_view::npos) return ';';
    return 0;
}

std::optional<Columns> namesLine(std::string_view text) {
    Columns c;
    c.delimiter = delimiterOf(text);
    const auto named = namedFields(text, c.delimiter);
    std::optional<std::size_t> wave, flux;
    for (std::size_t k = 0; k < named.size(); ++k) {
        if (const XKind x = xKind(named[k].first); !wave && x != XKind::None) {
            wave = k;
            c.waveName = std::string(named[k].first);
            c.unit = std::string(named[k].second);
            c.wavelength = x == XKind::Wavelength;
            c.logWave = equalsNoCase(c.waveName, "LOGLAM");
        } else if (!flux && isFluxName(named[k].first)) {
            flux = k;
        }
    }
    if (!wave || !flux) return std::nullopt;
    c.wave = *wave;
    c.flux = *flux;
    c.count = named.size();
    return c;
}

// The unit under the wavelength's name in the line after the names.
// Only a unit known here makes the line one of units: under names, any words
// would do ("# taken 2011-04-18").
std::optional<std::string> unitsLine(std::string_view text, const Columns& c) {
    const std::vector<std::string_view> f = fields(text, c.delimiter);
    if (f.size() != c.count) return std::nullopt;
    const std::string_view unit = withoutBrackets(f[c.wave]);
    if (unitQuantity(unit) == UnitQuantity::Unknown) return std::nullopt;
    return std::string(unit);
}

// A comment line of units alone, the first one a wavelength's: "# angstroms erg/s/cm2/A".
std::optional<std::string> bareUnitsLine(std::string_view text) {
    const std::vector<std::string_view> f = fields(text, 0);
    if (f.empty() || !angstromsPerUnit(withoutBrackets(f[0]))) return std::nullopt;
    double v;
    for (std::string_view t : f)
        if (tableNumber(t, v)) return std::nullopt;
    return std::string(withoutBrackets(f[0]));
}

// The header line just above the data names its columns between commas:
// "x,y", "wave, flux"; words with blanks between them are a sentence.
bool commaHeader(std::string_view text) {
    if (text.find(',') == std::string_view::npos) return false;
    std::size_t named = 0;
    double v;
    for (std::string_view f : fields(text, ',')) {
        if (tableNumber(f, v) || f.find_first_of(" \t") != std::string_view::npos) return false;
        named += hasLetter(f);
    }
    return named >= 2;
}

// Whether the table separates its fields by commas, which decides what
// "1234,5" is. The evidence: a header naming a wavelength and a flux between
// commas, a header of other names between commas just above the data, a comma
// followed by a blank, a number with a point beside a comma, three fields
// between commas, or an empty field after a number. A comma-decimal table has
// none of them.
bool commaSeparated(std::string_view bytes) {
    Lines lines(bytes);
    std::string_view line, lastHeader;
    bool begun = false;
    while (lines.next(line)) {
        bool comment;
        const std::string_view text = content(line, comment);
        if (text.empty()) continue;
        if (!begun)
            if (const std::optional<Columns> names = namesLine(text); names && names->delimiter == ',') return true;
        double w, i;
        // An empty field: "6562.8,", "1,,2".
        std::string_view lead[1];
        if (!comment && (text.back() == ',' || text.find(",,") != std::string_view::npos) &&
            split(text, isAnySeparator, lead, 1) == 1 && tableNumber(lead[0], w))
            return true;
        if (comment || !firstTwoNumbers(text, w, i)) {
            if (!begun) lastHeader = text;
            continue;
        }
        if (!begun && commaHeader(lastHeader)) return true;
        begun = true;
        std::string_view pieces[2];
        const std::size_t n = split(text, isPrimarySeparator, pieces, 2);
        if (n == 2 && pieces[0].back() == ',') return true;
        const std::string_view first = trimCommas(pieces[0]);
        if (first.find(',') == std::string_view::npos) continue;
        std::size_t commas = 0;
        for (char c : first) commas += c == ',';
        if (commas >= 2 || first.find('.') != std::string_view::npos) return true;
    }
    return false;
}

std::string unitNote(std::string_view what, std::string_view unit) {
    const UnitQuantity q = unitQuantity(unit);
    if (q == UnitQuantity::Unknown)
        return std::string(what) + " is in " + quoted(unit) + ", not a wavelength unit: taken as it stands";
    return std::string(what) + " is a " + std::string(quantityName(q)) + " in " + std::string(unit) + ", taken as it stands";
}

// Wavelengths of `unit` into Angstrom, or a note that the x stays as it stands.
void applyUnit(RawSpectrum& out, std::string_view what, const std::string& unit, bool wavelength) {
    if (!wavelength) {
        const UnitQuantity q = unitQuantity(unit);
        out.notes.push_back(q == UnitQuantity::Unknown || q == UnitQuantity::Wavelength
                                ? std::string(what) + " is not a wavelength, taken as it stands"
                                : unitNote(what, unit));
        return;
    }
    if (unit.empty()) return;
    const std::optional<double> a = angstromsPerUnit(unit);
    if (!a) {
        out.notes.push_back(unitNote(what, unit));
        return;
    }
    if (*a == 1) return;
    for (Point& p : out.points) p.wave *= *a;
    out.notes.push_back("wavelengths in " + unit + " converted to Angstrom");
}

std::string rowsLeftOut(std::size_t n, std::string_view why) {
    return std::to_string(n) + (n == 1 ? " row" : " rows") + " left out (" + std::string(why) + ")";
}

RawSpectrum readPlain(std::string_view bytes) {
    const bool csv = commaSeparated(bytes);
    RawSpectrum out;
    std::optional<Columns> columns;
    std::string unit;
    bool dataBegun = false, afterNames = false;
    std::optional<std::string> bareUnit;  // from the line just above
    std::size_t empties = 0;
    Lines lines(bytes);
    std::string_view line;
    while (lines.next(line)) {
        bool comment;
        const std::string_view text = content(line, comment);
        if (text.empty()) continue;
        const std::string where = "line " + std::to_string(lines.number());
        if (comment) {
            if (dataBegun) continue;
        } else {
            // Between blanks or semicolons a comma may be a decimal separator, which
            // would split each number in two; such a line is refused, never misread.
            std::string_view pieces[2];
            const std::size_t n = split(text, isPrimarySeparator, pieces, 2);
            if (n == 2) {
                bool comma0 = false, comma1 = false;
                if (commaDecimal(pieces[0], comma0) && commaDecimal(pieces[1], comma1) && (comma0 || comma1))
                    throw QvixError(where + " has a comma as decimal separator (" +
                                    quoted(trimCommas(comma0 ? pieces[0] : pieces[1])) + "); numbers must use \".\"");
            }
            // Unless the table separates its fields by commas, a comma between digits in
            // a line of numbers is a decimal separator, in whichever column it stands:
            // "1234,5" alone is one number, not two.
            double w, i;
            if (!csv && firstTwoNumbers(text, w, i))
                if (const std::string_view bad = commaDecimalPiece(text); !bad.empty())
                    throw QvixError(where + " has a comma as decimal separator (" + quoted(bad) + "); numbers must use \".\"");
        }
        if (!comment) {
            double w = 0, i = 0;
            // In a comma-separated table, an empty field holds no value: no point.
            const char delimiter = columns ? columns->delimiter : csv ? ',' : 0;
            const std::size_t wc = columns ? columns->wave : 0, fc = columns ? columns->flux : 1;
            bool numbers = false;
            if (columns || delimiter) {
                const std::vector<std::string_view> f = fields(text, delimiter);
                if (std::max(wc, fc) < f.size()) {
                    const std::string_view wf = f[wc], ff = f[fc];
                    const bool wOk = tableNumber(wf, w), iOk = tableNumber(ff, i);
                    numbers = wOk && iOk;
                    if (delimiter && (wf.empty() || ff.empty()) && (wf.empty() || wOk) && (ff.empty() || iOk) &&
                        (dataBegun || !(wf.empty() && ff.empty()))) {
                        dataBegun = true;
                        ++empties;
                        continue;
                    }
                }
            }
            // Without names, the first two numbers, whatever separates them. Names
            // that do not fit the first line of numbers were no header of columns
            // ("# plot wave against flux").
            if (!columns) {
                numbers = firstTwoNumbers(text, w, i);
            } else if (!numbers && !dataBegun && firstTwoNumbers(text, w, i)) {
                columns.reset();
                unit.clear();
                numbers = true;
            }
            if (numbers) {
                if (!dataBegun && unit.empty() && bareUnit) unit = *bareUnit;
                dataBegun = true;
                out.points.push_back({w, i});
                continue;
            }
            if (dataBegun) throw QvixError(where + " does not hold two numbers");
        }
        // A line of the header: the columns' names, their units, or anything else.
        bareUnit = comment ? bareUnitsLine(text) : std::nullopt;
        if (std::optional<Columns> named = namesLine(text)) {
            columns = std::move(named);
            unit = columns->unit;
            afterNames = true;
            continue;
        }
        if (afterNames && columns && unit.empty())
            if (std::optional<std::string> u = unitsLine(text, *columns)) unit = *u;
        afterNames = false;
    }
    if (columns && columns->logWave)
        for (Point& p : out.points) p.wave = std::pow(10.0, p.wave);
    else
        applyUnit(out, columns ? "the x column " + quoted(columns->waveName) : std::string("the x column"), unit,
                  !columns || columns->wavelength);
    if (empties) out.notes.push_back(rowsLeftOut(empties, "an empty wavelength or flux field"));
    return out;
}

// IPAC tables: "\" lines of keywords and comments, then up to four header
// lines between "|" bars (names, types, units, null values), then rows whose
// fields stand between the bars' positions.
bool isIpac(std::string_view bytes) {
    Lines lines(bytes);
    std::string_view line;
    while (lines.next(line)) {
        const std::string_view t = trimmed(line);
        if (t.empty()) continue;
        return line.front() == '\\' || line.front() == '|';
    }
    return false;
}

RawSpectrum readIpac(std::string_view bytes) {
    Lines lines(bytes);
    std::string_view line;
    std::vector<std::size_t> bars;
    std::vector<std::string_view> header[4];  // names, types, units, nulls
    std::size_t headerLines = 0;
    // The field under column k: from after its left bar up to its right bar,
    // where some writers let a value reach.
    auto field = [&](std::string_view l, std::size_t k) {
        const std::size_t start = bars[k] + 1;
        if (start >= l.size()) return std::string_view{};
        std::string_view f = l.substr(start, bars[k + 1] + 1 - start);
        if (!f.empty() && f.back() == '|') f.remove_suffix(1);
        return trimmed(f);
    };
    constexpr std::size_t None = std::size_t(-1);
    std::size_t wave = None, flux = None;
    bool wavelength = true;
    std::string waveName, fluxName;
    // A value left blank, "null", or what the null line gives for its column.
    auto isNull = [&](std::string_view v, std::size_t k) {
        return v.empty() || equalsNoCase(v, "null") || (headerLines > 3 && !header[3][k].empty() && v == header[3][k]);
    };
    RawSpectrum out;
    std::size_t nulls = 0;
    while (lines.next(line)) {
        const std::string where = "line " + std::to_string(lines.number());
        if (trimmed(line).empty() || line.front() == '\\') continue;
        if (line.front() == '|') {
            if (!out.points.empty() || nulls) throw QvixError(where + " is a header line of the IPAC table among its rows");
            if (headerLines == 4) throw QvixError(where + " is a fifth header line; an IPAC table has four at most");
            if (headerLines == 0) {
                for (std::size_t k = 0; k < line.size(); ++k)
                    if (line[k] == '|') bars.push_back(k);
                if (bars.size() < 3) throw QvixError("its IPAC header names fewer than two columns");
            }
            for (std::size_t k = 0; k + 1 < bars.size(); ++k) header[headerLines].push_back(field(line, k));
            ++headerLines;
            continue;
        }
        if (headerLines == 0) throw QvixError(where + " comes before the IPAC table's header of column names");
        if (wave == None) {
            const std::vector<std::string_view>& names = header[0];
            for (std::size_t k = 0; k < names.size(); ++k) {
                if (const XKind x = xKind(names[k]); wave == None && x != XKind::None) {
                    wave = k;
                    wavelength = x == XKind::Wavelength;
                } else if (flux == None && isFluxName(names[k])) {
                    flux = k;
                }
            }
            if (wave == None || flux == None) {
                // No names known: the first two columns of numbers, by their types.
                wave = flux = None;
                wavelength = true;
                for (std::size_t k = 0; k < names.size() && flux == None; ++k) {
                    const std::string_view type = headerLines > 1 ? header[1][k] : std::string_view{};
                    if (!type.empty() && (type[0] == 'c' || type[0] == 'C' || equalsNoCase(type, "date"))) continue;
                    (wave == None ? wave : flux) = k;
                }
                if (flux == None) throw QvixError("its IPAC table has fewer than two columns of numbers");
            }
            waveName = std::string(names[wave]);
            fluxName = std::string(names[flux]);
        }
        const std::string_view w = field(line, wave), f = field(line, flux);
        if (isNull(w, wave) || isNull(f, flux)) {
            ++nulls;
            continue;
        }
        Point p;
        if (!tableNumber(w, p.wave))
            throw QvixError(where + ": " + quoted(w) + " in the column " + quoted(waveName) + " is not a number");
        if (!tableNumber(f, p.inten))
            throw QvixError(where + ": " + quoted(f) + " in the column " + quoted(fluxName) + " is not a number");
        out.points.push_back(p);
    }
    if (headerLines == 0) throw QvixError("its IPAC table has no header of column names");
    if (wave != None && equalsNoCase(waveName, "LOGLAM"))
        for (Point& p : out.points) p.wave = std::pow(10.0, p.wave);
    else if (wave != None)
        applyUnit(out, "the x column " + quoted(waveName), headerLines > 2 ? std::string(header[2][wave]) : "",
                  wavelength);
    if (nulls) out.notes.push_back(rowsLeftOut(nulls, "a null wavelength or flux"));
    return out;
}

}  // namespace

bool tableNumber(std::string_view t, double& value) {
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equalsNoCase(body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (equalsNoCase(body, "inf") || equalsNoCase(body, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // The number syntax takes "." and leading blanks as numbers; a table's do not.
    bool digit = false;
    for (char c : body) digit = digit || isDigit(c);
    if (!digit || body.empty() || body[0] == ' ') return false;
    const RealParse r = parseReal(t);
    if (r.status == RealParse::Status::Syntax) return false;
    if (r.status == RealParse::Status::Overflow)
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    else
        value = r.value;
    return true;
}

void checkTextTableSize(std::uint64_t bytes) {
    if (bytes > MaxTextTableBytes)
        throw QvixError("it is larger than " + sizeText(MaxTextTableBytes) + ", the most a text table may hold");
}

RawSpectrum readTextTable(std::string_view bytes) {
    checkTextTableSize(bytes.size());
    std::string inflated;
    if (isGzip(bytes)) {
        inflated = gunzip(bytes, MaxTextTableBytes);
        if (isGzip(inflated)) throw QvixError("it is compressed twice over");
        if (isFits(inflated)) throw QvixError("it is a gzip-compressed FITS file; decompress it first");
        bytes = inflated;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        throw QvixError("it is UTF-16 text; a table of numbers must be ASCII or UTF-8");
    // DOS programs end a text file at a Ctrl-Z; what follows it is no data.
    if (const std::size_t z = bytes.find(CtrlZ); z != std::string_view::npos) bytes = bytes.substr(0, z);
    return isIpac(bytes) ? readIpac(bytes) : readPlain(bytes);
}

}  // namespace qvix::importer
