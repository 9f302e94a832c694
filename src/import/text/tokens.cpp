/*
 * Cuts the lines of text tables into fields and decides which of them are numbers. tableNumber has
 * the last word on what a number is: firstTwoNumbers falls back to it, and the comma-decimal
 * functions ask it after turning commas into points. The remaining functions peel units, brackets
 * and quotes off the fields of a header. The string views handed back point into the text passed
 * in, so they hold only as long as that text does.
 */
#include "import/text/tokens.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "system/drive.h"
#include "textforms/textforms.h"

namespace qvix::importer {

bool tableNumber(std::string_view t, double& value) {
    using text::isDigit;
    // The common form first: from_chars reads a plain decimal exactly as the
    // number syntax does, and anything else it stops at, overflow included,
    // takes the full path.
    if (!t.empty() && (isDigit(t[0]) || (t.size() > 1 && t[0] == '-' && isDigit(t[1])))) {
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
        // The whole text must be used up: from_chars reads 12 from "12abc" and stops. `value` has
        // then been written all the same, so a caller may rely on it only when the result is true.
        if (ec == std::errc() && end == t.data() + t.size()) return true;
    }
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // The sign is already off, so "-nan" gives the same quiet NaN as "nan", while "-inf" keeps its
    // sign below.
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
    // Looks behind the sign too, so "+ 5" is refused like " 5".
    if (!digit || body.empty() || body[0] == ' ') return false;
    const RealParse r = parseReal(t);
    if (r.status == RealParse::Status::Syntax) return false;
    // A number too large for a double still counts as one and becomes an infinity with the sign of
    // the text, so callers must expect infinities as well as NaN.
    if (r.status == RealParse::Status::Overflow)
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    else
        value = r.value;
    return true;
}

namespace text {
namespace {

// ASCII letters alone, whatever the locale; the UTF-8 bytes of an accented letter do not count.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool hasLetter(std::string_view t) {
    for (char c : t)
        if (isLetter(c)) return true;
    return false;
}

std::string quoted(std::string_view t) { return "\"" + std::string(t) + "\""; }

void fields(std::string_view text, char delimiter, std::vector<std::string_view>& out) {
    // Clearing keeps the vector's storage, so a caller that passes the same one for each row, as
    // readPlain does, avoids allocating anew.
    out.clear();
    if (delimiter) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t at = text.find(delimiter, start);
            // Empty fields are kept, so that a field's index stays its column: "1,,2" gives three
            // fields and "1," two.
            out.push_back(trimmed(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
        return;
    }
    // A unit in brackets may hold blanks: "wave[0.1 nm]".
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isAnySeparator(text[i])) ++i;
        const std::size_t start = i;
        // Separators split only at depth 0. A closing bracket without an opening one is ignored,
        // and a bracket left open makes the field run to the end of the text.
        int depth = 0;
        for (; i < text.size() && (depth > 0 || !isAnySeparator(text[i])); ++i) {
            if (text[i] == '[' || text[i] == '(') ++depth;
            else if ((text[i] == ']' || text[i] == ')') && depth > 0) --depth;
        }
        if (i > start) out.push_back(text.substr(start, i - start));
    }
}

std::vector<std::string_view> fields(std::string_view text, char delimiter) {
    std::vector<std::string_view> out;
    fields(text, delimiter, out);
    return out;
}

bool firstTwoNumbers(std::string_view line, double& w, double& i) {
    // The common line first: two numbers that from_chars reads up to their
    // separators are the first two fields, read as tableNumber reads them.
    const char* p = line.data();
    const char* const end = p + line.size();
    // Reads one number and leaves `p` behind it, so the second call goes on where the first
    // stopped.
    auto plain = [&](double& v) {
        while (p < end && isAnySeparator(*p)) ++p;
        // A leading "+", "nan" or "inf" is left to the full path below, which starts again from
        // the front of the line.
        if (p == end || !(isDigit(*p) || (*p == '-' && p + 1 < end && isDigit(p[1])))) return false;
        const auto [stop, ec] = std::from_chars(p, end, v);
        p = stop;
        // The number must end at a separator or at the line's end, or "12abc 3" would pass as 12.
        return ec == std::errc() && (stop == end || isAnySeparator(*stop));
    };
    if (plain(w) && plain(i)) return true;
    std::string_view tokens[2];
    // Only the first two tokens count: "a 1 2" holds two numbers but fails.
    return split<isAnySeparator>(line, tokens, 2) == 2 && tableNumber(tokens[0], w) && tableNumber(tokens[1], i);
}

std::string_view trimCommas(std::string_view t) {
    while (!t.empty() && t.front() == ',') t.remove_prefix(1);
    while (!t.empty() && t.back() == ',') t.remove_suffix(1);
    return t;
}

// Whether the piece is a number once its inner commas are read as points: "6562,8" is, "1,234,5"
// is not, as it becomes "1.234.5". A plain "1.5" also passes, so callers need `hasComma` to tell
// the two apart.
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

// The first piece that is a number with a decimal comma, without commas at its edges, or an empty
// view. In "6562.8 1.5 0,1" it is "0,1".
std::string_view commaDecimalPiece(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isPrimarySeparator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isPrimarySeparator(text[i])) ++i;
        const std::string_view piece = trimCommas(text.substr(start, i - start));
        const std::size_t comma = piece.find(',');
        // Two or more inner commas, as in "1,2,3", make a list rather than a decimal number.
        if (comma == std::string_view::npos || piece.find(',', comma + 1) != std::string_view::npos) continue;
        if (comma == 0 || !isDigit(piece[comma - 1]) || comma + 1 == piece.size() || !isDigit(piece[comma + 1])) continue;
        bool hasComma;
        if (commaDecimal(piece, hasComma)) return piece;
    }
    return {};
}

// "wavelength [nm]" gives "wavelength" and "nm"; without a bracket the whole field is the name and
// the unit is empty.
void nameAndUnit(std::string_view field, std::string_view& name, std::string_view& unit) {
    name = field;
    unit = {};
    const std::size_t open = field.find_first_of("[(");
    if (open == std::string_view::npos) return;
    const char close = field[open] == '[' ? ']' : ')';
    const std::size_t end = field.find(close, open + 1);
    name = trimmed(field.substr(0, open));
    // When the closing bracket is missing, the unit runs to the end of the field; whatever follows
    // a closing one is dropped.
    unit = trimmed(field.substr(open + 1, (end == std::string_view::npos ? field.size() : end) - open - 1));
}

// Takes off one matching pair at most: "[nm]" gives "nm", "[nm)" stays as it is.
std::string_view withoutBrackets(std::string_view t) {
    t = trimmed(t);
    if (t.size() >= 2 && ((t.front() == '[' && t.back() == ']') || (t.front() == '(' && t.back() == ')')))
        t = trimmed(t.substr(1, t.size() - 2));
    return t;
}

std::string_view withoutQuotes(std::string_view t) {
    // The length is checked so that a lone quote is not taken for both the opening and the closing
    // one.
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) t = t.substr(1, t.size() - 2);
    return trimmed(t);
}

}  // namespace text
}  // namespace qvix::importer
