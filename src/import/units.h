#pragma once
// The units a spectrum file states for its x axis: how many Angstrom a
// wavelength unit is, and what else an axis may be measured in.

#include <optional>
#include <string_view>

namespace qvix::importer {

// How many Angstrom one `unit` is: "nm" gives 10, "Angstrom" 1, "um" 1e4.
// The spellings are read without regard to case and blanks around them;
// nullopt when `unit` names no wavelength unit (an empty one included: the
// caller decides that a file stating none means Angstrom).
std::optional<double> angstromsPerUnit(std::string_view unit);

// What a unit measures, where it is not a wavelength; the data file's x of
// such an axis stays as the file holds it.
enum class UnitQuantity { Wavelength, Frequency, Velocity, Energy, Wavenumber, Unknown };
UnitQuantity unitQuantity(std::string_view unit);

// "frequency", "velocity", "energy", "wavenumber"; empty for the others.
std::string_view quantityName(UnitQuantity q);

}  // namespace qvix::importer
