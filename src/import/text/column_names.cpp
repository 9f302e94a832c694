/*
 * Recognises header lines of text tables and works out from them which columns to read and how to
 * treat x. namesLine finds the x and flux columns by name, and unitsLine checks a further line
 * against its result. bareUnitsLine and commaHeader judge lines without known names. xRule turns
 * the name and unit of x into a conversion factor, a resulting unit and notes for the user.
 */
#include "import/text/column_names.h"

#include <array>

#include "import/text/tokens.h"
#include "import/units.h"
#include "system/drive.h"

namespace qvix::importer::text {
namespace {

constexpr std::array<std::string_view, 5> WaveNames{"WAVELENGTH", "WAVE", "LAMBDA", "LAM", "LOGLAM"};
constexpr std::array<std::string_view, 4> OtherXNames{"FREQ", "FREQUENCY", "VELOCITY", "VHELIO"};
constexpr std::array<std::string_view, 6> FluxNames{"FLUX", "INTENSITY", "SPEC", "FLUX_DENSITY", "COUNTS", "FLUXDENS"};

// A field wholly in brackets after a name is that name's unit, not a column.
std::vector<std::pair<std::string_view, std::string_view>> namedFields(std::string_view text, char delimiter) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (std::string_view f : fields(text, delimiter)) {
        // Applies to blank-separated text only, where "WAVE (nm) FLUX" splits into three fields
        // but names two columns. The length test holds when exactly the two brackets were removed.
        // A second bracketed field after the same name counts as a column.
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

// A comma wins over a semicolon when the line has both; 0 means the fields are separated by
// blanks.
char delimiterOf(std::string_view text) {
    if (text.find(',') != std::string_view::npos) return ',';
    if (text.find(';') != std::string_view::npos) return ';';
    return 0;
}

std::string unitNote(std::string_view what, std::string_view unit) {
    const UnitQuantity q = unitQuantity(unit);
    if (q == UnitQuantity::Unknown)
        return std::string(what) + " is in " + quoted(unit) + ", not a wavelength unit: taken as it stands";
    return std::string(what) + " is a " + std::string(quantityName(q)) + " in " + std::string(unit) + ", taken as it stands";
}

}  // namespace

// Case is ignored but the whole name must match, so WAVELENGTH_ERR is no x name.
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

// Columns may stand in either order with others between them; both an x and a flux are needed. The
// name and unit are copied into strings because the parsed fields are views into `text`.
std::optional<Columns> namesLine(std::string_view text) {
    Columns c;
    c.delimiter = delimiterOf(text);
    const auto named = namedFields(text, c.delimiter);
    std::optional<std::size_t> wave, flux;
    for (std::size_t k = 0; k < named.size(); ++k) {
        // The first x name in the line wins, whatever its kind: in "VELOCITY WAVE FLUX" the x is
        // VELOCITY.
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

// Only a unit known here makes the line one of units: under names, any words
// would do ("# taken 2011-04-18").
std::optional<std::string> unitsLine(std::string_view text, const Columns& c) {
    const std::vector<std::string_view> f = fields(text, c.delimiter);
    // The count must equal that of the names line, which also keeps the index c.wave within range
    // below.
    if (f.size() != c.count) return std::nullopt;
    const std::string_view unit = withoutBrackets(f[c.wave]);
    if (unitQuantity(unit) == UnitQuantity::Unknown) return std::nullopt;
    return std::string(unit);
}

// For a line of units without names: the first field must be a known wavelength unit, and one
// number among the fields is enough to make it a data row instead.
std::optional<std::string> bareUnitsLine(std::string_view text) {
    const std::vector<std::string_view> f = fields(text, 0);
    if (f.empty() || !angstromsPerUnit(withoutBrackets(f[0]))) return std::nullopt;
    double v;
    for (std::string_view t : f)
        if (tableNumber(t, v)) return std::nullopt;
    return std::string(withoutBrackets(f[0]));
}

// Accepts a comma-separated line as a header when no field is a number or contains a blank and at
// least two have letters: "lambda,counts" passes, "5000,1.2" does not.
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

// The cases are tested in order and the first that applies returns. A logarithmic wavelength
// disregards the stated unit, and a quantity that is no wavelength keeps its unit and gets a note
// but no factor.
XRule xRule(std::string_view what, const std::string& unit, bool wavelength, bool logWave) {
    XRule rule;
    if (logWave) {
        rule.logWave = true;
        rule.unit = "Angstrom";
        return rule;
    }
    rule.unit = unit;
    if (!wavelength) {
        const UnitQuantity q = unitQuantity(unit);
        // unitNote is used only for a unit of a known other quantity. A wavelength unit on a
        // column not named as a wavelength would make it contradict the name, and an unknown or
        // absent one would leave it little to say.
        rule.notes.push_back(q == UnitQuantity::Unknown || q == UnitQuantity::Wavelength
                                 ? std::string(what) + " is not a wavelength, taken as it stands"
                                 : unitNote(what, unit));
        return rule;
    }
    // A wavelength of no stated unit is read as Angstrom, as in a FITS file.
    if (unit.empty()) {
        rule.unit = "Angstrom";
        return rule;
    }
    const std::optional<double> a = angstromsPerUnit(unit);
    // Without a known factor the values keep their stated unit, and the note tells the user so.
    if (!a) {
        rule.notes.push_back(unitNote(what, unit));
        return rule;
    }
    rule.unit = "Angstrom";
    // Angstrom needs neither factor nor note. For nm the factor is 10, so 500 nm stands for 5000
    // Angstrom.
    if (*a == 1) return rule;
    rule.factor = *a;
    rule.notes.push_back("wavelengths in " + unit + " converted to Angstrom");
    return rule;
}

// rowsLeftOut(1, "no flux") gives "1 row left out (no flux)"; other counts, 0 included, use
// "rows".
std::string rowsLeftOut(std::size_t n, std::string_view why) {
    return std::to_string(n) + (n == 1 ? " row" : " rows") + " left out (" + std::string(why) + ")";
}

}  // namespace qvix::importer::text
