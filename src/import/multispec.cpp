/*
 * Reads the specN attributes out of a joined WAT2 string, parses one value into a SpecLine and
 * evaluates its wavelength at a pixel. The calls go in that order: specAttributes, parseSpecLine,
 * specWavelength, each working on what the one before returned, with no state kept in between.
 * Parsing is strict so that evaluation can be plain: coefficient counts, piece counts, pixel
 * ranges and the redshift divisor are checked there, and the evaluators index and divide without
 * looking again. The last two functions take quoted strings out of raw header cards.
 */
#include "import/multispec.h"

#include <cmath>
#include <limits>

#include "base/errors.h"
#include "textforms/textforms.h"

namespace qvix::importer {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void malformed(const std::string& what) {
    throw QvixError("the multispec keywords are damaged (" + what + ")");
}

// The fields are views into `text`, not copies, so the text must outlive the result.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        // Blanks at the end of the text leave start equal to i, and the test keeps that from
        // adding an empty field.
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Numbered access to the blank-separated fields of one specN value. A missing, malformed or
// infinite field throws, so parseSpecLine can read straight on without testing each one. It holds
// views, so the value passed in must outlive it.
class Fields {
public:
    Fields(std::string_view value) : f_(fields(value)) {}
    std::size_t size() const { return f_.size(); }
    double number(std::size_t i) const {
        if (i >= f_.size()) malformed("a dispersion ends early");
        const RealParse r = parseReal(f_[i]);
        if (!r.ok() || !std::isfinite(r.value)) malformed("\"" + std::string(f_[i]) + "\" is not a number");
        return r.value;
    }
    // IRAF writes whole numbers as reals now and then ("5.").
    long integer(std::size_t i, long lo, long hi) const {
        const double v = number(i);
        // The limits are compared as doubles before the cast, because casting a double that long
        // cannot hold is undefined.
        if (v != std::floor(v) || v < double(lo) || v > double(hi))
            malformed("\"" + std::string(f_[i]) + "\" is not a whole number in range");
        return long(v);
    }

private:
    std::vector<std::string_view> f_;
};

const char* functionName(long type) {
    switch (type) {
    case 5: return " (pixel coordinate array)";
    case 6: return " (sampled coordinate array)";
    default: return "";
    }
}

// Maps pmin..pmax onto -1..1 and sums coefficient times basis function, keeping just the last two
// basis values. With pmin 1 and pmax 2049, pixel 1025 gives n = 0 and pixel 2049 gives n = 1.
double polynomial(const DispersionFunction& f, double p) {
    const double n = (p - (f.pmax + f.pmin) / 2) / ((f.pmax - f.pmin) / 2);
    double sum = 0, xPrev = 0, x = 0;
    for (std::size_t k = 0; k < f.coefficients.size(); ++k) {
        // x_1 = 1, x_2 = n, then each function's own three-term recurrence.
        double next;
        if (k == 0) {
            next = 1;
        } else if (k == 1) {
            next = n;
        } else if (f.type == DispersionFunction::Chebyshev) {
            // For k = 2 this gives 2n*n - 1, the third Chebyshev polynomial.
            next = 2 * n * x - xPrev;
        } else {
            const double i = double(k + 1);
            // i counts the basis functions from 1, so k = 2 means i = 3 and the result is (3n*n -
            // 1) / 2, the third Legendre polynomial.
            next = ((2 * i - 3) * n * x - (i - 2) * xPrev) / (i - 1);
        }
        xPrev = x;
        x = next;
        sum += f.coefficients[k] * x;
    }
    return sum;
}

// s is the position in units of pieces, j the piece it falls in, and a and b the distances to that
// piece's right and left ends. With pmin 1, pmax 101 and 4 pieces, pixel 31 gives s = 1.2, j = 1,
// a = 0.8 and b = 0.2, so a linear spline returns 0.8 c[1] + 0.2 c[2].
double spline(const DispersionFunction& f, double p) {
    const double s = (p - f.pmin) / (f.pmax - f.pmin) * f.pieces;
    // At pmax, s is the number of pieces and the last piece is meant; outside
    // the range the nearest piece extrapolates, and no coefficient is missed.
    double j = std::floor(s);
    // Written as a negation so that a NaN also becomes 0; it must not reach the cast to an index
    // below.
    if (!(j >= 0)) j = 0;
    if (j > f.pieces - 1) j = f.pieces - 1;
    const std::size_t k = std::size_t(j);
    const double a = (j + 1) - s, b = s - j;
    const auto& c = f.coefficients;
    // The highest index is k + 1 here and k + 3 for the cubic, with k at most pieces - 1. That is
    // why parseSpecLine demands pieces + 1 and pieces + 3 coefficients.
    if (f.type == DispersionFunction::LinearSpline) return c[k] * a + c[k + 1] * b;
    return c[k] * a * a * a + c[k + 1] * (1 + 3 * a * (1 + a * b)) + c[k + 2] * (1 + 3 * b * (1 + a * b)) +
           c[k + 3] * b * b * b;
}

}  // namespace

// Scans key, "=" and value in turn, with blanks allowed around the sign. A value opening with a
// double quote runs to the next one, otherwise to the next blank. Attributes other than specN are
// still scanned in full, so damage in them throws too.
std::map<long, std::string> specAttributes(std::string_view s) {
    std::map<long, std::string> out;
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i == s.size()) break;
        const std::size_t keyStart = i;
        while (i < s.size() && !isBlank(s[i]) && s[i] != '=') ++i;
        const std::string_view key = s.substr(keyStart, i - keyStart);
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i == s.size() || s[i] != '=') malformed("\"" + std::string(key) + "\" has no value");
        ++i;
        while (i < s.size() && isBlank(s[i])) ++i;
        std::string_view value;
        if (i < s.size() && s[i] == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) malformed("\"" + std::string(key) + "\" is cut short");
            value = s.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const std::size_t start = i;
            while (i < s.size() && !isBlank(s[i])) ++i;
            value = s.substr(start, i - start);
        }
        // At most nine digits are taken, so n stays within a 32-bit long.
        if (key.size() > 4 && key.size() <= 4 + 9 && key.substr(0, 4) == "spec") {
            long n = 0;
            bool digits = true;
            for (char c : key.substr(4)) {
                if (c < '0' || c > '9') digits = false;
                else n = n * 10 + (c - '0');
            }
            // emplace keeps the first value when a number comes twice; "spec1" and "spec01" count
            // as the same number.
            if (digits) out.emplace(n, std::string(value));
        }
    }
    return out;
}

// Fields 1, 7 and 8 are not looked at. For types 0 and 1 parsing stops after the redshift, and
// `functions` stays empty.
SpecLine parseSpecLine(std::string_view value) {
    const Fields f(value);
    constexpr long MaxLong = std::numeric_limits<int>::max();
    SpecLine spec;
    spec.aperture = f.integer(0, -MaxLong, MaxLong);
    const long dtype = f.integer(2, -MaxLong, MaxLong);
    if (dtype < 0 || dtype > 2)
        throw QvixError("dispersion type " + std::to_string(dtype) +
                        (dtype == -1 ? " (not dispersion calibrated)" : "") + " is not one the program knows");
    spec.dtype = int(dtype);
    spec.w1 = f.number(3);
    spec.dw = f.number(4);
    spec.nw = f.integer(5, 0, MaxLong);
    spec.z = f.number(6);
    // specWavelength divides by 1 + z.
    if (1 + spec.z == 0) malformed("the redshift term is -1");
    if (spec.dtype != 2) return spec;

    // The functions follow one another from field 9, each with six fields of its own and then its
    // coefficients. A cubic spline of 4 pieces takes 6 + 7 = 13 fields, so the next function would
    // start at field 22.
    std::size_t i = 9;
    while (i < f.size()) {
        DispersionFunction fn;
        fn.weight = f.number(i);
        fn.offset = f.number(i + 1);
        const long type = f.integer(i + 2, -MaxLong, MaxLong);
        if (type < 1 || type > 4)
            throw QvixError("dispersion function type " + std::to_string(type) + functionName(type) +
                            " is not one the program knows");
        fn.type = DispersionFunction::Type(type);
        // The coefficients that follow cannot be more than the fields left.
        const long room = long(f.size());
        fn.pieces = int(f.integer(i + 3, 1, room));
        fn.pmin = f.number(i + 4);
        fn.pmax = f.number(i + 5);
        // Both evaluators divide by pmax - pmin, so it may be neither zero nor an overflow to
        // infinity. A reversed range, pmin above pmax, is accepted.
        if (!(fn.pmax != fn.pmin) || !std::isfinite(fn.pmax - fn.pmin)) malformed("a function's range is empty");
        const std::size_t count = std::size_t(fn.pieces) + (type == 3 ? 3 : type == 4 ? 1 : 0);
        i += 6;
        if (count > f.size() - std::min(i, f.size())) malformed("a dispersion ends early");
        for (std::size_t k = 0; k < count; ++k) fn.coefficients.push_back(f.number(i + k));
        i += count;
        spec.functions.push_back(std::move(fn));
    }
    if (spec.functions.empty()) malformed("a non-linear dispersion without functions");
    return spec;
}

// Unlike parseSpecLine this returns nothing instead of throwing, and it ignores the fields after
// the first, so a line with a damaged dispersion can still give its number.
std::optional<long> specAperture(std::string_view value) {
    const std::vector<std::string_view> f = fields(value);
    if (f.empty()) return std::nullopt;
    const RealParse r = parseReal(f[0]);
    if (!r.ok() || r.value != std::floor(r.value) || std::fabs(r.value) > 2e9) return std::nullopt;
    return long(r.value);
}

// Pixels count from 1, so pixel 1 of a linear row lies at w1 before the redshift. With w1 = 4000,
// dw = 2 and z = 0.005, pixel 11 gives 4020 / 1.005 = 4000.
double specWavelength(const SpecLine& spec, double p) {
    // The redshift term divides the wavelength whatever the sampling.
    const double scale = 1 + spec.z;
    switch (spec.dtype) {
    case 0: return (spec.w1 + spec.dw * (p - 1)) / scale;
    case 1: return std::pow(10.0, spec.w1 + spec.dw * (p - 1)) / scale;
    default: {
        double w = 0;
        for (const DispersionFunction& f : spec.functions) {
            const double W = (f.type == DispersionFunction::Chebyshev || f.type == DispersionFunction::Legendre)
                                 ? polynomial(f, p)
                                 : spline(f, p);
            w += f.weight * (f.offset + W) / scale;
        }
        return w;
    }
    }
}

// The value sign must stand right after the eight-character keyword. A card of eight characters or
// fewer gives an empty substr, not an exception, and so an empty result.
std::string cardString(std::string_view card) {
    std::size_t i = card.size() > 8 ? 8 : card.size();
    if (card.substr(i, 1) != "=") return {};
    ++i;
    while (i < card.size() && card[i] == ' ') ++i;
    if (i == card.size() || card[i] != '\'') return {};
    return quotedString(card.substr(i));
}

std::string quotedString(std::string_view value) {
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        // A doubled quote adds one quote and the scan goes on; a single one ends the string.
        // 'it''s' gives it's.
        if (value[i] == '\'') {
            if (i + 1 < value.size() && value[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            break;
        }
        out += value[i];
    }
    return out;
}

}  // namespace qvix::importer
