#pragma once
// The number forms of the program's files and read-outs, and its number syntax.
// None of them depends on the C locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvix {

// Fixed real text form, always 23 characters: sign position (blank or "-"), one
// digit, ".", 14 digits, "E", exponent sign and 4 exponent digits; 15 significant
// digits correctly rounded. " 4.86133000000000E+0003". Negative zero is written
// as zero. NaN and infinities throw QvixError("Invalid floating point operation").
// Values that round up to 1.79769313486232E+0308 do not read back (overflow).
std::string fixedForm(double v);

inline constexpr std::size_t FixedFormWidth = 23;

// Appends the fixed real text form of `v` to `out`, for writers of many numbers.
void appendFixedForm(std::string& out, double v);

// Display form: at most 15 significant digits, trailing zeros dropped; scientific
// ("1E-5", "1.23456789012346E18") when the magnitude after rounding to 15 digits
// is at least 1E15 or below 0.0001. `decimalSeparator` is the user's (UTF-8).
// 0 and negative zero give "0"; NaN and infinities throw like fixedForm.
std::string displayForm(double v, std::string_view decimalSeparator = ".");

// Decimal integer form: digits, "-" for negative values.
std::string decimalForm(std::int32_t v);

// The real number syntax. The whole text must be one number: optional leading
// blanks (not tabs), optional sign, something after them: digits with an
// optional "." (either run or both may be empty: ".", "e5" and "-e0" are
// zeros), an optional exponent with at least one digit, nothing after.
// Correctly rounded to the nearest double, sign of zero kept ("-0" is -0.0).
// Too large: Status::Overflow (callers raise "Floating point overflow");
// too small: silently 0 or a subnormal.
struct RealParse {
    enum class Status { Ok, Syntax, Overflow } status = Status::Syntax;
    double value = 0.0;
    bool ok() const { return status == Status::Ok; }
};
RealParse parseReal(std::string_view text);

}  // namespace qvix
