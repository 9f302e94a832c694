#pragma once
// The tokens of a text table's lines: separators, fields, numbers, and the
// comma that may be a decimal separator.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvix::importer {

// One number of a table: the real number syntax with at least one digit, or
// nan, inf, infinity (any case, optional sign). Overflow gives an infinity.
bool tableNumber(std::string_view token, double& value);

namespace text {

inline bool isSpace(char c) { return c == ' ' || c == '\t'; }
inline bool isPrimarySeparator(char c) { return isSpace(c) || c == ';'; }
inline bool isAnySeparator(char c) { return isPrimarySeparator(c) || c == ','; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isCommentLead(char c) { return c == '#' || c == '%' || c == '!' || c == ';'; }

// Without blanks and tabs at either end; inline, since each line of a table
// asks it, and so does content() below.
inline std::string_view trimmed(std::string_view t) {
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    return t;
}
bool hasLetter(std::string_view t);
std::string quoted(std::string_view t);

// The first `max` runs of `text` between separators.
template <bool (*isSep)(char)>
std::size_t split(std::string_view text, std::string_view* out, std::size_t max) {
    std::size_t n = 0, i = 0;
    while (i < text.size() && n < max) {
        while (i < text.size() && isSep(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isSep(text[i])) ++i;
        if (i > start) out[n++] = text.substr(start, i - start);
    }
    return n;
}

// Into `out`: the runs between blanks, tabs, commas or semicolons, or with
// `delimiter` set, every field between two delimiters, empty ones included,
// without the blanks around it.
void fields(std::string_view text, char delimiter, std::vector<std::string_view>& out);
std::vector<std::string_view> fields(std::string_view text, char delimiter);

// A line's text without the blanks in front; `comment` tells whether it began
// with a comment mark, which is then left out too.
inline std::string_view content(std::string_view line, bool& comment) {
    std::string_view t = trimmed(line);
    comment = !t.empty() && isCommentLead(t.front());
    while (!t.empty() && (isCommentLead(t.front()) || isSpace(t.front()))) t.remove_prefix(1);
    return t;
}

// The first two fields of a line, both numbers.
bool firstTwoNumbers(std::string_view line, double& w, double& i);

std::string_view trimCommas(std::string_view t);

// A field between blanks or semicolons that reads as one number once its comma
// is a point, as "6562,8" does; "6562.8,1.5" is two numbers, not one.
bool commaDecimal(std::string_view piece, bool& hasComma);

// The first field between blanks or semicolons that is one number with a
// comma decimal ("1234,5", "-0,25", "6,5e3"), or empty.
std::string_view commaDecimalPiece(std::string_view text);

// "name[unit]", "name (unit)": the name and the unit.
void nameAndUnit(std::string_view field, std::string_view& name, std::string_view& unit);
std::string_view withoutBrackets(std::string_view t);
std::string_view withoutQuotes(std::string_view t);

}  // namespace text
}  // namespace qvix::importer
