#pragma once
// The names of a text table's columns and of their units: which column holds
// the x and which the flux, and how the x's unit turns into Angstrom.

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvix::importer::text {

enum class XKind { None, Wavelength, Other };

// By the column names of FITS tables. The x of a radio spectrum is no
// wavelength: it stays as it stands.
XKind xKind(std::string_view name);
bool isFluxName(std::string_view name);

// The columns a header line names, when it names a wavelength and a flux.
struct Columns {
    std::size_t wave = 0, flux = 1, count = 0;
    char delimiter = 0;  // ',' or ';' between the fields, else runs of blanks
    std::string waveName;
    std::string unit;  // from the line itself ("wavelength[nm]"), else empty
    bool wavelength = true, logWave = false;
};

std::optional<Columns> namesLine(std::string_view text);

// The unit under the wavelength's name in the line after the names.
std::optional<std::string> unitsLine(std::string_view text, const Columns& c);

// A comment line of units alone, the first one a wavelength's: "# angstroms erg/s/cm2/A".
std::optional<std::string> bareUnitsLine(std::string_view text);

// The header line just above the data names its columns between commas:
// "x,y", "wave, flux"; words with blanks between them are a sentence.
bool commaHeader(std::string_view text);

// How the x column's values become the points' x, and the notes that say so:
// times the Angstroms of its wavelength unit, or for LOGLAM, 10 to their power.
struct XRule {
    double factor = 1;
    bool logWave = false;
    std::vector<std::string> notes;
    std::string unit;  // of the x handed on: Angstrom for a wavelength read as one, else as stated
    // Inline: it is asked for every row of a table.
    double operator()(double x) const {
        if (logWave) return std::pow(10.0, x);
        return factor == 1 ? x : x * factor;
    }
};
// `what` names the column in the notes: "the x column \"wave\"".
XRule xRule(std::string_view what, const std::string& unit, bool wavelength, bool logWave);

std::string rowsLeftOut(std::size_t n, std::string_view why);

}  // namespace qvix::importer::text
