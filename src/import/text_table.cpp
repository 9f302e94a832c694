#include "import/text_table.h"

#include <limits>
#include <string>

#include "base/errors.h"
#include "textforms/textforms.h"

namespace qvix::importer {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isPrimarySeparator(char c) { return isSpace(c) || c == ';'; }

bool equalsLower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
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

}  // namespace

bool tableNumber(std::string_view t, double& value) {
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equalsLower(body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (equalsLower(body, "inf") || equalsLower(body, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // The number syntax takes "." and leading blanks as numbers; a table's do not.
    bool digit = false;
    for (char c : body) digit = digit || (c >= '0' && c <= '9');
    if (!digit || body.empty() || body[0] == ' ') return false;
    const RealParse r = parseReal(t);
    if (r.status == RealParse::Status::Syntax) return false;
    if (r.status == RealParse::Status::Overflow)
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    else
        value = r.value;
    return true;
}

RawSpectrum readTextTable(std::string_view bytes) {
    RawSpectrum out;
    bool dataBegun = false;
    std::size_t lineNumber = 0, pos = 0;
    while (pos < bytes.size()) {
        // A line ends at LF, CR LF or a lone CR.
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        std::string_view line = bytes.substr(pos, end - pos);
        if (end == bytes.size()) pos = end;
        else if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') pos = end + 2;
        else pos = end + 1;
        ++lineNumber;

        std::size_t first = 0;
        while (first < line.size() && isSpace(line[first])) ++first;
        if (first == line.size()) continue;
        const char lead = line[first];
        if (lead == '#' || lead == '%' || lead == '!' || lead == ';') continue;

        const std::string where = "line " + std::to_string(lineNumber);
        // Between blanks or semicolons a comma may be a decimal separator, which
        // would split each number in two; such a line is refused, never misread.
        std::string_view pieces[2];
        if (split(line, isPrimarySeparator, pieces, 2) == 2) {
            bool comma0 = false, comma1 = false;
            if (commaDecimal(pieces[0], comma0) && commaDecimal(pieces[1], comma1) && (comma0 || comma1))
                throw QvixError(where + " has a comma as decimal separator (\"" +
                                std::string(trimCommas(comma0 ? pieces[0] : pieces[1])) + "\"); numbers must use \".\"");
        }
        std::string_view tokens[2];
        double w = 0, i = 0;
        const bool numbers = split(line, [](char c) { return isPrimarySeparator(c) || c == ','; }, tokens, 2) == 2 &&
                             tableNumber(tokens[0], w) && tableNumber(tokens[1], i);
        if (!numbers) {
            if (dataBegun) throw QvixError(where + " does not hold two numbers");
            continue;
        }
        dataBegun = true;
        out.points.push_back({w, i});
    }
    return out;
}

}  // namespace qvix::importer
