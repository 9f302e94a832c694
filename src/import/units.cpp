/*
 * Looks a unit's spelling up in two fixed tables, one giving its length in Angstrom, the other the
 * quantity it measures. Both lookups fold the input and then compare whole strings, so a key has
 * to be written in folded form to be found. unitQuantity asks the wavelength table first, and a
 * spelling in neither table is Unknown.
 */
#include "import/units.h"

#include <array>
#include <string>
#include <utility>

namespace qvix::importer {
namespace {

// The unit folded for comparison: ASCII letters in lower case, blanks
// around it and inside it dropped ("0.1 nm" and "0.1nm" alike).
std::string folded(std::string_view unit) {
    std::string out;
    for (char c : unit) {
        if (c == ' ' || c == '\t') continue;
        // Bytes outside A to Z pass unchanged, whatever the locale, so the UTF-8 keys below match
        // byte for byte.
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

struct Spelling {
    std::string_view text;
    double angstroms;
};

// The factor multiplies a value in that unit: 656.28 nm times 10 is 6562.8 Angstrom. Keep the
// array size equal to the number of entries: a spare slot would hold an empty text and factor 0,
// which an empty unit would match.
constexpr std::array<Spelling, 30> Wavelengths{{
    {"angstrom", 1}, {"angstroms", 1}, {"angstroem", 1}, {"a", 1}, {"aa", 1},
    {"\xc3\x85", 1},                   // Å, U+00C5
    {"\xe2\x84\xab", 1},               // Å, U+212B ANGSTROM SIGN
    {"0.1nm", 1}, {"1e-10m", 1},
    {"nm", 10}, {"nanometer", 10}, {"nanometers", 10}, {"nanometre", 10}, {"nanometres", 10},
    {"um", 1e4}, {"micron", 1e4}, {"microns", 1e4}, {"micrometer", 1e4}, {"micrometers", 1e4},
    {"micrometre", 1e4}, {"micrometres", 1e4},
    {"\xc2\xb5m", 1e4},                // µm, U+00B5 MICRO SIGN
    {"\xce\xbcm", 1e4},                // μm, U+03BC GREEK SMALL LETTER MU
    {"mm", 1e7}, {"cm", 1e8},
    {"m", 1e10}, {"meter", 1e10}, {"meters", 1e10}, {"metre", 1e10}, {"metres", 1e10},
}};

// Holds the quantity without a scale, so "MeV" and "meV", one key after folding, both correctly
// give Energy.
constexpr std::array<std::pair<std::string_view, UnitQuantity>, 30> Others{{
    {"hz", UnitQuantity::Frequency}, {"khz", UnitQuantity::Frequency}, {"mhz", UnitQuantity::Frequency},
    {"ghz", UnitQuantity::Frequency}, {"thz", UnitQuantity::Frequency}, {"hertz", UnitQuantity::Frequency},
    {"m/s", UnitQuantity::Velocity}, {"km/s", UnitQuantity::Velocity}, {"cm/s", UnitQuantity::Velocity},
    {"ms-1", UnitQuantity::Velocity}, {"kms-1", UnitQuantity::Velocity}, {"m.s**-1", UnitQuantity::Velocity},
    {"km.s**-1", UnitQuantity::Velocity}, {"m/sec", UnitQuantity::Velocity}, {"km/sec", UnitQuantity::Velocity},
    {"ev", UnitQuantity::Energy}, {"kev", UnitQuantity::Energy}, {"mev", UnitQuantity::Energy},
    {"gev", UnitQuantity::Energy}, {"j", UnitQuantity::Energy}, {"erg", UnitQuantity::Energy},
    {"1/cm", UnitQuantity::Wavenumber}, {"/cm", UnitQuantity::Wavenumber}, {"cm-1", UnitQuantity::Wavenumber},
    {"cm**-1", UnitQuantity::Wavenumber}, {"cm^-1", UnitQuantity::Wavenumber}, {"1/m", UnitQuantity::Wavenumber},
    {"m-1", UnitQuantity::Wavenumber}, {"m**-1", UnitQuantity::Wavenumber}, {"kayser", UnitQuantity::Wavenumber},
}};

}  // namespace

// " Nano Meters " folds to "nanometers" and gives 10. A unit of blanks alone folds to an empty
// string, which equals no key, and gives nullopt.
std::optional<double> angstromsPerUnit(std::string_view unit) {
    const std::string u = folded(unit);
    for (const Spelling& s : Wavelengths)
        if (u == s.text) return s.angstroms;
    return std::nullopt;
}

// "km s-1" is no wavelength; folded to "kms-1", it is found among the others as Velocity.
UnitQuantity unitQuantity(std::string_view unit) {
    if (angstromsPerUnit(unit)) return UnitQuantity::Wavelength;
    const std::string u = folded(unit);
    for (const auto& [text, q] : Others)
        if (u == text) return q;
    return UnitQuantity::Unknown;
}

// Wavelength and Unknown both give the empty string, so a caller that must tell them apart needs
// the enum value.
std::string_view quantityName(UnitQuantity q) {
    switch (q) {
    case UnitQuantity::Frequency: return "frequency";
    case UnitQuantity::Velocity: return "velocity";
    case UnitQuantity::Energy: return "energy";
    case UnitQuantity::Wavenumber: return "wavenumber";
    default: return "";
    }
}

}  // namespace qvix::importer
