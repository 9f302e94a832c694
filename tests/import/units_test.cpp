// The x-axis units a file may state, one table of spellings.
#include <gtest/gtest.h>

#include "import/units.h"

namespace qvix::test {
namespace {

using importer::UnitQuantity;

// Checks the two lookups behind a stated unit: angstromsPerUnit, which has a factor for
// wavelengths only, and unitQuantity, which tells the kind of axis. Both tests put each spelling
// to both functions, so a factor must go with Wavelength and its absence with the other kinds.
TEST(Units, WavelengthSpellingsInAngstrom) {
    const std::vector<std::pair<const char*, double>> cases = {
        {"Angstrom", 1}, {"angstroms", 1}, {"ANGSTROM", 1}, {"A", 1}, {"a", 1}, {"0.1 nm", 1}, {"0.1nm", 1},
        {"  Angstrom  ", 1}, {"\xe2\x84\xab", 1},
        {"nm", 10}, {"NM", 10}, {"nanometers", 10},
        {"um", 1e4}, {"UM", 1e4}, {"micron", 1e4}, {"Microns", 1e4}, {"\xc2\xb5m", 1e4},
        {"mm", 1e7}, {"cm", 1e8}, {"m", 1e10}, {"M", 1e10},
    };
    for (const auto& [unit, angstroms] : cases) {
        SCOPED_TRACE(unit);
        // Asserted, not just expected, because the next line dereferences the result.
        ASSERT_TRUE(importer::angstromsPerUnit(unit));
        EXPECT_EQ(*importer::angstromsPerUnit(unit), angstroms);
        EXPECT_EQ(importer::unitQuantity(unit), UnitQuantity::Wavelength);
    }
}

TEST(Units, OtherAxesAreNamedAndNotWavelengths) {
    // Several spellings contain a wavelength unit, such as "m/s", "cm-1" and "nmm", so the whole
    // text has to match and not its beginning. "0.1" alone is no unit either.
    const std::vector<std::pair<const char*, UnitQuantity>> cases = {
        {"Hz", UnitQuantity::Frequency}, {"GHz", UnitQuantity::Frequency}, {"MHZ", UnitQuantity::Frequency},
        {"km/s", UnitQuantity::Velocity}, {"m/s", UnitQuantity::Velocity}, {"km s-1", UnitQuantity::Velocity},
        {"eV", UnitQuantity::Energy}, {"keV", UnitQuantity::Energy},
        {"cm-1", UnitQuantity::Wavenumber}, {"1/cm", UnitQuantity::Wavenumber},
        {"", UnitQuantity::Unknown}, {"pixel", UnitQuantity::Unknown}, {"nmm", UnitQuantity::Unknown},
        {"0.1", UnitQuantity::Unknown}, {"dimensionless", UnitQuantity::Unknown},
    };
    for (const auto& [unit, quantity] : cases) {
        SCOPED_TRACE(unit);
        EXPECT_FALSE(importer::angstromsPerUnit(unit));
        EXPECT_EQ(importer::unitQuantity(unit), quantity);
    }
    EXPECT_EQ(importer::quantityName(UnitQuantity::Velocity), "velocity");
    // An unknown quantity has an empty name.
    EXPECT_EQ(importer::quantityName(UnitQuantity::Unknown), "");
}

}  // namespace
}  // namespace qvix::test
