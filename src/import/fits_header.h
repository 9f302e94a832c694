#pragma once
// The header of one HDU as the layouts read it: its cards by keyword, the
// world coordinates of an image axis, and the x unit a header states.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvix::importer {

std::string upper(std::string s);
std::string trimmed(std::string_view s);

// The cards of one HDU by keyword. Some writers indent the keyword in its
// card ("    CRVAL1  = ..."), which CFITSIO's key lookup does not find; here
// such a card is read by its keyword. The first card of a keyword counts.
class Header {
public:
    void add(std::string_view card);
    bool has(const std::string& key) const { return values_.count(key) != 0; }
    std::optional<std::string> str(const std::string& key) const;
    // Throws QvixError when the value is neither undefined nor a number.
    std::optional<double> num(const std::string& key) const;
    // The WAT2_nnn strings joined in the order of their numbers.
    const std::string& wat2() const { return wat2_; }
    // The first of OBJECT, OBJNAME, TARGNAME, TARGET that is not empty.
    std::string objectName() const;

private:
    std::map<std::string, std::string> values_;  // keyword -> the text after '='
    std::map<int, std::string> watPieces_;
    std::string wat2_;
};

// The x unit of an entry as the import writes it: the factor to Angstrom, the
// unit's name after it ("Angstrom", or one taken as it stands) and the
// notices that say so.
struct XUnit {
    double scale = 1;
    std::string name = "Angstrom";
    std::vector<std::string> notes;
};

// The factor and notice of a stated unit; none stated means Angstrom. `axis`
// names the axis in the notice of a unit that is no wavelength.
XUnit statedUnit(const std::string& unit, const std::string& axis);
// The same for a quantity other than a wavelength, taken as it stands.
XUnit asItStands(const std::string& axis, const std::string& unit);
// The unit a header names for wavelengths stored as data (XUNITS, CUNIT1,
// IRAF's WAT1_001 units=).
XUnit dataUnit(const Header& h);
// The `units=` of IRAF's WAT1_001, or empty.
std::string watUnits(const Header& h);

// How the x value of pixel p (counted from 1 along the spectrum) is had.
struct XRule {
    enum Kind { Pixel, Linear, Log10, Ln } kind = Pixel;
    double w0 = 0, p0 = 1, step = 1, scale = 1;
    double at(double p) const;
};

// The x rule of image axis `axis` (from 1) by the standard's keywords, its
// unit in `unit`; nullopt when the header gives no dispersion for it.
std::optional<XRule> axisRule(const Header& h, int axis, XUnit& unit);
// SDSS and LAMOST: log10 of the wavelength from pixel 1 by COEFF0 and COEFF1.
std::optional<XRule> coeffRule(const Header& h);

}  // namespace qvix::importer
