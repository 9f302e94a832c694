#pragma once
// IRAF's multispec world coordinates: the specN attributes of the joined
// WAT2_nnn strings and the dispersion functions they describe.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvix::importer {

struct DispersionFunction {
    enum Type { Chebyshev = 1, Legendre = 2, CubicSpline = 3, LinearSpline = 4 };
    Type type = Chebyshev;
    double weight = 1, offset = 0;
    double pmin = 0, pmax = 0;
    int pieces = 0;                 // the order of a polynomial, the pieces of a spline
    std::vector<double> coefficients;
};

struct SpecLine {
    long aperture = 0;
    int dtype = 0;                  // 0 linear, 1 log-linear, 2 non-linear
    double w1 = 0, dw = 0, z = 0;
    long nw = 0;                    // the valid pixels of the row
    std::vector<DispersionFunction> functions;
};

// The specN attribute values of a WAT2 string, by N. Other attributes are
// passed over. Throws QvixError when the string is cut short or malformed.
std::map<long, std::string> specAttributes(std::string_view wat2);

// Parses one specN value. Throws QvixError naming an unknown dispersion type
// or function, or a field that is missing or not a number.
SpecLine parseSpecLine(std::string_view value);

// The aperture number, the first field of a specN value, when it is one.
std::optional<long> specAperture(std::string_view value);

// The wavelength at physical pixel p.
double specWavelength(const SpecLine& spec, double p);

// Text of a raw 80-byte header card's quoted string value, blanks kept ('' is
// one quote); empty when the card holds no string.
std::string cardString(std::string_view card);

// Text of the quoted string that `value` opens with its first character (a
// quote), up to the closing quote or its end, blanks kept ('' is one quote).
std::string quotedString(std::string_view value);

}  // namespace qvix::importer
