#include "import/text/plain_table.h"

#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "import/text/column_names.h"
#include "import/text/tokens.h"

namespace qvix::importer::text {
namespace {

bool isComma(char c) { return c == ','; }

std::string lineName(const Lines& lines) { return "line " + std::to_string(lines.number()); }

// Between blanks or semicolons a comma may be a decimal separator, which
// would split each number in two; such a line is refused, never misread.
// Unless the table separates its fields by commas, a comma between digits in
// a line of numbers is a decimal separator, in whichever column it stands:
// "6562.8 1.5 0,1".
void refuseCommaDecimals(std::string_view text, bool csv, const Lines& lines) {
    auto refuse = [&](std::string_view number) {
        throw QvixError(lineName(lines) + " has a comma as decimal separator (" + quoted(number) + "); numbers must use \".\"");
    };
    std::string_view pieces[2];
    if (split<isPrimarySeparator>(text, pieces, 2) == 2) {
        bool comma0 = false, comma1 = false;
        if (commaDecimal(pieces[0], comma0) && commaDecimal(pieces[1], comma1) && (comma0 || comma1))
            refuse(trimCommas(comma0 ? pieces[0] : pieces[1]));
    }
    double w, i;
    if (!csv && firstTwoNumbers(text, w, i))
        if (const std::string_view bad = commaDecimalPiece(text); !bad.empty()) refuse(bad);
}

}  // namespace

// The evidence: a header naming a wavelength and a flux between commas, a
// header of other names between commas just above the data, a comma followed
// by a blank, a number with a point beside a comma, three fields between
// commas, an empty field after a number, or a line whose first two numbers
// stand between a comma alone ("7000,10"). A comma is a decimal one only
// where blanks, tabs or semicolons separate the columns ("6562,8 1,5").
bool commaSeparated(Lines& lines) {
    std::string_view line;
    std::string lastHeader;
    bool begun = false;
    while (lines.next(line)) {
        bool comment;
        const std::string_view text = content(line, comment);
        if (text.empty()) continue;
        const bool comma = text.find(',') != std::string_view::npos;
        // Once the data began, only a line with a comma can tell.
        if (begun && !comma) continue;
        if (!begun)
            if (const std::optional<Columns> names = namesLine(text); names && names->delimiter == ',') return true;
        double w, i;
        // An empty field: "6562.8,", "1,,2".
        std::string_view lead[1];
        if (!comment && comma && (text.back() == ',' || text.find(",,") != std::string_view::npos) &&
            split<isAnySeparator>(text, lead, 1) == 1 && tableNumber(lead[0], w))
            return true;
        if (comment || !firstTwoNumbers(text, w, i)) {
            if (!begun) lastHeader = text;
            continue;
        }
        if (!begun && commaHeader(lastHeader)) return true;
        begun = true;
        std::string_view pieces[2];
        const std::size_t n = split<isPrimarySeparator>(text, pieces, 2);
        if (n == 2 && pieces[0].back() == ',') return true;
        const std::string_view first = trimCommas(pieces[0]);
        if (first.find(',') == std::string_view::npos) continue;
        if (std::count(first.begin(), first.end(), ',') >= 2 || first.find('.') != std::string_view::npos) return true;
        // Numbers between a comma alone are two columns, also whole ones; "1234,5 6"
        // has its columns between blanks, and its comma is a decimal one, refused.
        bool decimal;
        std::string_view two[2];
        if ((n == 1 || !commaDecimal(pieces[1], decimal)) && split<isComma>(first, two, 2) == 2 &&
            tableNumber(two[0], w) && tableNumber(two[1], i))
            return true;
    }
    return false;
}

TableEnd readPlain(Lines& lines, Commas commas, const PointsSink& sink, bool firstRowOnly) {
    PointBatches out(sink);
    const bool csv = commas == Commas::Separators;
    std::optional<Columns> columns;
    std::string unit;
    bool dataBegun = false, afterNames = false;
    std::optional<std::string> bareUnit;  // from the line just above
    std::size_t empties = 0;
    // The header is known once the data began.
    std::optional<XRule> rule;
    auto x = [&]() -> const XRule& {
        if (!rule)
            rule = columns ? xRule("the x column " + quoted(columns->waveName), unit, columns->wavelength, columns->logWave)
                           : xRule("the x column", unit, true, false);
        return *rule;
    };
    std::vector<std::string_view> f;
    std::string_view line;
    while (lines.next(line)) {
        bool comment;
        const std::string_view text = content(line, comment);
        if (text.empty()) continue;
        if (comment) {
            if (dataBegun) continue;
        } else if (commas != Commas::None && text.find(',') != std::string_view::npos) {
            refuseCommaDecimals(text, csv, lines);
        }
        if (!comment) {
            double w = 0, i = 0;
            // In a comma-separated table, an empty field holds no value: no point.
            const char delimiter = columns ? columns->delimiter : csv ? ',' : 0;
            const std::size_t wc = columns ? columns->wave : 0, fc = columns ? columns->flux : 1;
            bool numbers = false;
            if (columns || delimiter) {
                fields(text, delimiter, f);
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
            // Without names, the first two numbers, whatever separates them (two
            // numbers between commas are those). Names that do not fit the first
            // line of numbers were no header of columns ("# plot wave against flux").
            if (!columns) {
                if (!numbers) numbers = firstTwoNumbers(text, w, i);
            } else if (!numbers && !dataBegun && firstTwoNumbers(text, w, i)) {
                columns.reset();
                unit.clear();
                numbers = true;
            }
            if (numbers) {
                if (!dataBegun && unit.empty() && bareUnit) unit = *bareUnit;
                dataBegun = true;
                out.add(x()(w), i);
                if (firstRowOnly) {
                    out.flush();
                    return {};
                }
                continue;
            }
            if (dataBegun) throw QvixError(lineName(lines) + " does not hold two numbers");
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
    out.flush();
    TableEnd end{x().notes, x().unit};
    if (empties) end.notes.push_back(rowsLeftOut(empties, "an empty wavelength or flux field"));
    return end;
}

}  // namespace qvix::importer::text
