/*
 * Checks the conversions between doubles and text in both directions: the fixed, display and
 * decimal forms going out, and parseReal coming in. Expected results come from tables or from
 * references worked out separately, namely roundExactly for writing and std::from_chars for
 * reading. Doubles are compared by bit pattern, so a lost sign of zero counts as a failure. Random
 * samples use fixed seeds and so repeat from run to run. The closing test records results first
 * and then expects the same ones under a locale with a decimal comma.
 */
#include "textforms/textforms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/temp_drive.h"

using namespace qvix;
using qvix::test::errorOf;

namespace {

// Comparing with == would not do, since 0.0 == -0.0 holds although the two differ in the sign bit.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Hex of the bit pattern, so a failing comparison shows the sign of zero too.
std::string hexBits(double v) {
    // 64 bits need at most 16 hex digits, so the conversion cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, bits(v), 16);
    return std::string(buf, r.ptr);
}

// The message evaluates both arguments a second time when the comparison fails, so they should
// have no side effects.
#define EXPECT_SAME_DOUBLE(actual, expected) \
    EXPECT_EQ(hexBits(actual), hexBits(expected)) << (actual) << " vs " << (expected)

// x rounded to 15 significant digits from its exact decimal expansion, ties to
// even, worked out apart from the code under test.
struct Rounded {
    // Taken from the sign in the text, so it is true for -0.0 as well.
    bool negative;
    std::string digits;  // 15 digits
    int exponent;        // of the first digit
};

// Splits the exact digits into the 15 to keep and the tail that decides the rounding. For
// 999999999999999.5 the head is fifteen nines and the tail starts with 5 followed by zeros: a tie
// with an odd last digit, so it rounds up, and the carry gives 1 and fourteen zeros with exponent
// 15 instead of 14. `x` must be finite, as the text of an infinity or NaN has no digits to split.
Rounded roundExactly(double x) {
    // Every double has a finite expansion of at most 767 significant digits.
    std::vector<char> buf(1200);
    // 800 places after the point exceed the longest expansion, so to_chars pads with zeros and
    // does no rounding of its own. They also ensure that the tail below is not empty.
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific, 800);
    std::string s(buf.data(), r.ptr);
    Rounded out{false, "", 0};
    std::size_t p = 0;
    if (s[p] == '-') {
        out.negative = true;
        ++p;
    }
    std::string all;
    all += s[p];
    std::size_t e = s.find('e');
    // p + 1 is the decimal point, so the fraction digits run from p + 2 up to the "e".
    all += s.substr(p + 2, e - (p + 2));
    int exponent = std::stoi(s.substr(e + 1));
    std::string head = all.substr(0, 15);
    std::string tail = all.substr(15);
    bool up;
    if (tail[0] > '5') {
        up = true;
    } else if (tail[0] < '5') {
        up = false;
    } else {
        // The search starts after the leading 5: any other digit than 0 there puts the value past
        // the half.
        bool rest = tail.find_first_not_of('0', 1) != std::string::npos;
        // On an exact tie only an odd last digit rounds up: 100000000000001.5 becomes ...002,
        // while 100000000000000.5 stays at ...000.
        up = rest || ((head.back() - '0') % 2 == 1);
    }
    if (up) {
        int i = 14;
        while (i >= 0 && head[i] == '9') head[i--] = '0';
        if (i < 0) {
            // Here the carry has turned all 15 digits into zeros. Putting a 1 in front and
            // dropping one zero keeps the length at 15, and the exponent makes up for the shift.
            head = "1" + head.substr(0, 14);
            ++exponent;
        } else {
            ++head[i];
        }
    }
    out.digits = head;
    out.exponent = exponent;
    return out;
}

std::string expectedFixedForm(double x) {
    // Both zeros are caught here, because the fixed form writes -0.0 with a blank sign while
    // roundExactly would report it as negative.
    if (x == 0.0) return " 0.00000000000000E+0000";
    Rounded r = roundExactly(x);
    std::string s = r.negative ? "-" : " ";
    s += r.digits[0];
    s += '.';
    s += r.digits.substr(1);
    s += 'E';
    s += r.exponent < 0 ? '-' : '+';
    std::string e = std::to_string(std::abs(r.exponent));
    // A finite double has a decimal exponent of at most three digits, so the padding count cannot
    // go below zero: 3 becomes "0003" and 324 becomes "0324".
    s += std::string(4 - e.size(), '0') + e;
    return s;
}

// The double nearest to the 15-digit rounding of x, or nothing when it overflows.
bool nearestTo15Digits(double x, double& out) {
    // -0.0 also gives +0.0 here, which matches the fixed form dropping its sign.
    if (x == 0.0) {
        out = 0.0;
        return true;
    }
    Rounded r = roundExactly(x);
    // The digits are written as a whole number without a point, so the exponent drops by 14. For
    // 4861.33 this gives "486133000000000e-11".
    std::string s = (r.negative ? "-" : "") + r.digits + "e" + std::to_string(r.exponent - 14);
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars leaves `out` unmodified on a range error, so callers must not read it when the
    // result is false.
    return res.ec == std::errc();
}

// Adds two non-negative decimal integers given as digit strings.
std::string addDecimal(const std::string& a, const std::string& b) {
    std::string out;
    int carry = 0;
    // The carry keeps the loop going past the longer number: 95 + 7 gives 2, then 0, then a last
    // digit 1, hence "102".
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int d = carry;
        if (i < a.size()) d += a[a.size() - 1 - i] - '0';
        if (i < b.size()) d += b[b.size() - 1 - i] - '0';
        out.insert(out.begin(), static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    return out;
}

// Halves a decimal digit string (the leading digit is at least 2, so no digit is lost
// in front; one more digit appears at the back when the last is odd).
std::string halveDigits(const std::string& a) {
    // Long division by two from the left: "494" gives 2, 4 and 7. An odd number such as "25" gives
    // "12" and then an added 5, one place further right, so the result reads as a fraction with
    // the same starting position (0.25 becomes 0.125).
    std::string out;
    int rem = 0;
    for (char c : a) {
        int d = rem * 10 + (c - '0');
        out += static_cast<char>('0' + d / 2);
        rem = d % 2;
    }
    if (rem) out += '5';
    return out;
}

// The exact decimal expansion of v with `places` digits after the point (1074 hold
// every double's fraction).
std::string exactFixed(double v, int places) {
    // The text has to fit in here. The uses below need at most 309 digits for DBL_MAX without
    // places and 1076 characters for the smallest subnormal with 1074.
    std::vector<char> buf(1200);
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, places);
    return std::string(buf.data(), r.ptr);
}

// Doubles from a fixed seed: any bit pattern, subnormals, ordinary magnitudes, and
// the extremes.
std::vector<double> sampleDoubles(std::size_t perKind) {
    std::mt19937_64 rng(20261216);
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -DBL_TRUE_MIN,
                              DBL_MIN, -DBL_MIN, std::nextafter(DBL_MIN, 0.0), DBL_EPSILON,
                              std::nextafter(DBL_MAX, 0.0), 1e15, 1e-4, 4861.33, 0.1};
    for (std::size_t i = 0; i < perKind; ++i) {
        double any;
        do {
            // A pattern with all exponent bits set is an infinity or a NaN, which the text forms
            // refuse, so it is drawn again.
            any = std::bit_cast<double>(rng());
        } while (!std::isfinite(any));
        xs.push_back(any);
        // The mask keeps the sign and the 52 mantissa bits, leaving a subnormal or, if the
        // mantissa is all zeros, a zero of either sign.
        std::uint64_t sub = rng() & 0x800FFFFFFFFFFFFFull;  // exponent field 0
        xs.push_back(std::bit_cast<double>(sub));
        xs.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
    }
    return xs;
}

}  // namespace

TEST(FixedForm, WritesTheDocumentedShapes) {
    struct Case { double v; const char* form; };
    for (Case c : {
             // Only the first row names its type: the loop deduces the element type of the list
             // from it, and the bare braces after it then convert to Case.
             Case{4861.33, " 4.86133000000000E+0003"},
             {-0.5, "-5.00000000000000E-0001"},
             {0.0, " 0.00000000000000E+0000"},
             {-0.0, " 0.00000000000000E+0000"},
             {1e-7, " 1.00000000000000E-0007"},
             {4844.37468858993, " 4.84437468858993E+0003"},
             {DBL_TRUE_MIN, " 4.94065645841247E-0324"},
             {-DBL_MIN, "-2.22507385850720E-0308"},
             {DBL_MAX, " 1.79769313486232E+0308"},
             {1e100, " 1.00000000000000E+0100"},
             {123456789012345678.0, " 1.23456789012346E+0017"},
             // Rounding to 15 digits: just either side of the half, exact ties to even,
             // and a carry into the exponent.
             {1.000000000000005, " 1.00000000000001E+0000"},
             {std::nextafter(1.000000000000005, 0.0), " 1.00000000000000E+0000"},
             {100000000000000.5, " 1.00000000000000E+0014"},
             {100000000000001.5, " 1.00000000000002E+0014"},
             {999999999999999.5, " 1.00000000000000E+0015"},
             {-9.999999999999995e-5, "-1.00000000000000E-0004"},
         }) {
        std::string f = fixedForm(c.v);
        EXPECT_EQ(f, c.form) << c.v;
        // The width is the same for all rows: sign, digit, point, 14 digits, "E", exponent sign
        // and four exponent digits make 23 characters.
        EXPECT_EQ(f.size(), FixedFormWidth);
    }
}

TEST(FixedForm, AppendBuildsAPointLine) {
    std::string line;
    appendFixedForm(line, 4844.37468858993);
    line += "   ";
    appendFixedForm(line, 100.0);
    EXPECT_EQ(line, " 4.84437468858993E+0003    1.00000000000000E+0002");
    // Two forms of 23 characters and three blanks. The fourth blank seen between the numbers is
    // the sign place of the second.
    EXPECT_EQ(line.size(), 49u);
}

TEST(FixedForm, NonFiniteValuesAreAnInvalidOperation) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(errorOf([&] { fixedForm(v); }), "Invalid floating point operation");
        // The existing text shows that a refused value appends nothing, not even a part of the
        // form.
        std::string out = "kept";
        EXPECT_EQ(errorOf([&] { appendFixedForm(out, v); }), "Invalid floating point operation");
        EXPECT_EQ(out, "kept");
        EXPECT_EQ(errorOf([&] { displayForm(v); }), "Invalid floating point operation");
    }
}

TEST(DisplayForm, GeneralAndScientificEitherSideOfTheSwitchPoints) {
    struct Case { double v; const char* form; };
    for (Case c : {
             Case{4861.33, "4861.33"},
             {0.1, "0.1"},
             {100.0, "100"},
             {0.0, "0"},
             {-0.0, "0"},
             {-0.5, "-0.5"},
             {0.1 + 0.2, "0.3"},
             {1e-5, "1E-5"},
             {1234567890123456789.0, "1.23456789012346E18"},
             {-1.5e-7, "-1.5E-7"},
             {1e300, "1E300"},
             {-1e-300, "-1E-300"},
             {DBL_TRUE_MIN, "4.94065645841247E-324"},
             {DBL_MAX, "1.79769313486232E308"},
             // The upper switch, after rounding to 15 digits.
             {999999999999999.0, "999999999999999"},
             {999999999999999.4, "999999999999999"},
             {999999999999999.5, "1E15"},
             {-999999999999999.5, "-1E15"},
             {1e15, "1E15"},
             {123456789012345.6, "123456789012346"},
             {1e14, "100000000000000"},
             {100000000000000.5, "100000000000000"},
             // The lower switch.
             {0.0001, "0.0001"},
             {-0.0001, "-0.0001"},
             {0.000099999999999999995, "0.0001"},
             {0.00009999999999999, "9.999999999999E-5"},
             {0.000123456789012345678, "0.000123456789012346"},
             // 15 digits, half-ulp neighbours.
             {1.000000000000005, "1.00000000000001"},
             {std::nextafter(1.000000000000005, 0.0), "1"},
             {12.5, "12.5"},
             {-2147483648.0, "-2147483648"},
         }) {
        EXPECT_EQ(displayForm(c.v), c.form) << c.v;
    }
}

TEST(DisplayForm, UsesTheGivenSeparatorEvenWhenMultiByte) {
    EXPECT_EQ(displayForm(4861.33, ","), "4861,33");
    EXPECT_EQ(displayForm(0.0001, ","), "0,0001");
    EXPECT_EQ(displayForm(-1.5e-7, ","), "-1,5E-7");
    // The separator is two bytes long in UTF-8. The expected literal is split because a hex escape
    // would otherwise swallow the digits that follow it.
    EXPECT_EQ(displayForm(1.23456789012346e18, "\xD9\xAB"), "1\xD9\xAB" "23456789012346E18");
    EXPECT_EQ(displayForm(0.25, "\xC2\xB7"), "0\xC2\xB7" "25");
    // No fraction, no separator.
    EXPECT_EQ(displayForm(100.0, ","), "100");
    EXPECT_EQ(displayForm(1e-5, ","), "1E-5");
}

TEST(DecimalForm, DigitsAndMinusOnly) {
    EXPECT_EQ(decimalForm(0), "0");
    EXPECT_EQ(decimalForm(1234), "1234");
    EXPECT_EQ(decimalForm(-7), "-7");
    EXPECT_EQ(decimalForm(2147483647), "2147483647");
    // The minimum has no positive counterpart in 32 bits, so negating it before writing the digits
    // would overflow.
    EXPECT_EQ(decimalForm(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

// The rows fix the grammar: leading spaces but no other white space, an optional sign, a mantissa
// with "." as the only separator, and an exponent that needs at least one digit. Nothing may
// follow. Too large a value is an Overflow, whereas too small a one is Ok and becomes a zero that
// keeps its sign.
TEST(ParseReal, SyntaxTable) {
    using S = RealParse::Status;
    // `text` is a std::string so that a row can hold an embedded NUL. `value` counts only where
    // the status is Ok.
    struct Case { std::string text; S status; double value; };
    const std::vector<Case> cases = {
        {".", S::Ok, 0.0},
        {"5.", S::Ok, 5.0},
        {".5", S::Ok, 0.5},
        {"+", S::Syntax, 0},
        {"-", S::Syntax, 0},
        {"1e", S::Syntax, 0},
        {"1E400", S::Overflow, 0},
        {"-1E400", S::Overflow, 0},
        {"1e-400", S::Ok, 0.0},
        {"-1e-400", S::Ok, -0.0},
        {" 7", S::Ok, 7.0},
        {"   7", S::Ok, 7.0},
        {"\t7", S::Syntax, 0},
        {"7 ", S::Syntax, 0},
        {"1,5", S::Syntax, 0},
        {"700,5", S::Syntax, 0},
        {"2.5abc", S::Syntax, 0},
        {"0x10", S::Syntax, 0},
        {"inf", S::Syntax, 0},
        {"nan", S::Syntax, 0},
        {"+.e1", S::Ok, 0.0},
        {"-.", S::Ok, -0.0},
        {"1e+", S::Syntax, 0},
        {"1e-", S::Syntax, 0},
        {" -0.5e-3", S::Ok, -0.0005},
        {"", S::Syntax, 0},
        {"   ", S::Syntax, 0},
        {" -", S::Syntax, 0},
        {"-0", S::Ok, -0.0},
        {"+0", S::Ok, 0.0},
        {"+5", S::Ok, 5.0},
        {"+-5", S::Syntax, 0},
        {"- 5", S::Syntax, 0},
        // A mantissa needs no digit, but something must follow the blanks and the sign.
        {"e5", S::Ok, 0.0},
        {"+E5", S::Ok, 0.0},
        {"-e0", S::Ok, -0.0},
        {"  E-7", S::Ok, 0.0},
        {"-E99999999999999999999", S::Ok, -0.0},
        {".e5", S::Ok, 0.0},
        {"e", S::Syntax, 0},
        {"E+", S::Syntax, 0},
        {"-e", S::Syntax, 0},
        {"e5 ", S::Syntax, 0},
        {"ee5", S::Syntax, 0},
        {" ", S::Syntax, 0},
        {"1e 5", S::Syntax, 0},
        {"1E+-5", S::Syntax, 0},
        {"1e5.5", S::Syntax, 0},
        {"1..2", S::Syntax, 0},
        {"1.2.3", S::Syntax, 0},
        {"\xC2\xA0" "7", S::Syntax, 0},
        {std::string("1\0", 2), S::Syntax, 0},
        {"Z(Red Shift)", S::Syntax, 0},
        {" 4.86133000000000E+0003", S::Ok, 4861.33},
        {"-5.00000000000000E-0001", S::Ok, -0.5},
        {"1E+0003", S::Ok, 1000.0},
        {"25e-0003", S::Ok, 0.025},
        {"00000000000000000000001.5", S::Ok, 1.5},
        {"0.1", S::Ok, 0.1},
        {"6562.8", S::Ok, 6562.8},
        {"1e99999999999999999999", S::Overflow, 0},
        {"-1e99999999999999999999", S::Overflow, 0},
        {"0e99999999999999999999", S::Ok, 0.0},
        {"1e-99999999999999999999", S::Ok, 0.0},
        {"0.00001e99999999999999999999", S::Overflow, 0},
        // Both ends of the double range, subnormals kept.
        {"1.7976931348623157e308", S::Ok, DBL_MAX},
        {"1.7976931348623158e308", S::Ok, DBL_MAX},
        {"1.7976931348623159e308", S::Overflow, 0},
        {"1.79769313486232E+0308", S::Overflow, 0},
        {"2.2250738585072014e-308", S::Ok, DBL_MIN},
        {"1e-320", S::Ok, 1e-320},
        {"-1e-320", S::Ok, -1e-320},
        {"4.94065645841247E-0324", S::Ok, DBL_TRUE_MIN},
        {"2.4703282292062328e-324", S::Ok, DBL_TRUE_MIN},
        {"2.4703282292062327e-324", S::Ok, 0.0},
        {"-2.4703282292062327e-324", S::Ok, -0.0},
        {"0.000001e-318", S::Ok, 0.0},
    };
    for (const Case& c : cases) {
        RealParse r = parseReal(c.text);
        EXPECT_EQ(r.status, c.status) << '"' << c.text << '"';
        // A wrong status has already been reported above, so its value is not compared on top of
        // that.
        if (c.status == S::Ok && r.status == S::Ok) {
            EXPECT_SAME_DOUBLE(r.value, c.value) << " for \"" << c.text << '"';
        }
        EXPECT_EQ(r.ok(), c.status == S::Ok);
    }
}

// Digits far behind the precision of a double may still decide a tie, so a reader cannot simply
// cut a long mantissa. It has to remember whether anything other than zero followed.
TEST(ParseReal, LongMantissasAreRoundedCorrectly) {
    // 1 + 2^-53, the exact half between 1 and the next double: ties to even give 1,
    // anything past the half, however far back, rounds up.
    const std::string half = "1.00000000000000011102230246251565404236316680908203125";
    EXPECT_SAME_DOUBLE(parseReal(half).value, 1.0);
    EXPECT_SAME_DOUBLE(parseReal(half + std::string(5000, '0')).value, 1.0);
    EXPECT_SAME_DOUBLE(parseReal(half + std::string(5000, '0') + "1").value, std::nextafter(1.0, 2.0));
    // The appended "1e0" is the deciding last digit 1 followed by an exponent of zero, so the far
    // digit must count when an exponent comes after it too.
    EXPECT_SAME_DOUBLE(parseReal("-" + half + std::string(5000, '0') + "1e0").value,
                       -std::nextafter(1.0, 2.0));

    // Digit positions move the order of magnitude as much as the exponent does.
    EXPECT_SAME_DOUBLE(parseReal("0." + std::string(400, '0') + "1e401").value, 1.0);
    EXPECT_SAME_DOUBLE(parseReal("1" + std::string(400, '0') + "e-400").value, 1.0);
    EXPECT_SAME_DOUBLE(parseReal(std::string(3000, '0') + "7").value, 7.0);
    EXPECT_EQ(parseReal("1" + std::string(400, '0')).status, RealParse::Status::Overflow);
    // The mantissa is above 10^400, so the exponent -91 still leaves about 10^309, beyond DBL_MAX.
    EXPECT_EQ(parseReal("1" + std::string(400, '0') + ".5e-91").status, RealParse::Status::Overflow);
    RealParse tiny = parseReal("-0." + std::string(400, '0') + "1");
    EXPECT_TRUE(tiny.ok());
    EXPECT_SAME_DOUBLE(tiny.value, -0.0);
    // The first digit stands for 10^-5001 and the exponent brings it back to 10^-1. Neither number
    // alone may settle the result as zero or overflow.
    EXPECT_SAME_DOUBLE(parseReal("0." + std::string(5000, '0') + "1e5000").value, 0.1);
}

// The value std::from_chars gives (correctly rounded, locale-free), for texts it
// takes: no blanks and no "+".
double referenceValue(const std::string& text) {
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops quietly at the first character it cannot use, so the end pointer must be
    // checked as well, or the reference could stand for part of the text only.
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    return v;
}

// Whole numbers up to 2^53 and powers of ten up to 10^22 are exact doubles, so a single
// multiplication or division of the two rounds just once and is correct. Past either limit an
// operand is already rounded: 9007199254740993 is 2^53 + 1 and has no double of its own.
TEST(ParseReal, EitherSideOfTheShortMantissaLimits) {
    // Texts on both sides of each limit of the one-operation rounding: 19 digits
    // (leading zeros count), mantissas up to 2^53, powers of ten up to 22, five
    // exponent digits, and digit runs around eight characters.
    const std::vector<std::string> texts = {
        "9007199254740992", "9007199254740993", "9007199254740993e-3", "900719925474099.3",
        "9007199254740991e22", "9007199254740993e22", "1e22", "1e23", "1e-22", "1e-23",
        "123456789e-22", "123456789e-23", "4.84437468858993E+0003", "8.4e-0000000005",
        "1234567890123456789", "12345678901234567890", "0000000000000000001.5", "0.000000000000000001",
        "-0.0000000000000000001", "1e00022", "1e000022", "1e-00022", "2.5e+00000",
        "12345678", "123456789", "1234567.8", "12345678.9", "1.2345678", "1.23456789", ".12345678",
        "0.1", "0.3", "-0.7", "1.7976931348623157", "123456789012345678e-30", "5e-324", "1e308",
    };
    for (const std::string& t : texts) {
        RealParse r = parseReal(t);
        ASSERT_TRUE(r.ok()) << t;
        EXPECT_SAME_DOUBLE(r.value, referenceValue(t)) << " for " << t;
    }
    // Zero keeps its sign whatever the shape.
    for (const char* t : {"-0", "-0.000", "-0e5", "-000000000000000000000000.0", "-0.0e99999", "-0e-000001"}) {
        RealParse r = parseReal(t);
        ASSERT_TRUE(r.ok()) << t;
        EXPECT_SAME_DOUBLE(r.value, -0.0) << " for " << t;
    }
}

TEST(ParseReal, OwnFormAndItsNearMisses) {
    // The fixed form is read by position; every character out of place must
    // still be judged by the general syntax.
    const std::string own = "4.84437468858993E+0003";
    EXPECT_SAME_DOUBLE(parseReal(" " + own).value, 4844.37468858993);
    EXPECT_SAME_DOUBLE(parseReal("-" + own).value, -4844.37468858993);
    EXPECT_SAME_DOUBLE(parseReal("9.99999999999999e-0308").value, referenceValue("9.99999999999999e-0308"));
    EXPECT_SAME_DOUBLE(parseReal("0.00000000000000E+0000").value, 0.0);
    EXPECT_SAME_DOUBLE(parseReal("-0.00000000000000E-9999").value, -0.0);
    // The form allows four exponent digits, more than a double can reach, so a text of the right
    // shape can still overflow.
    EXPECT_EQ(parseReal("9.99999999999999E+9999").status, RealParse::Status::Overflow);
    // Puts six characters in turn at all 22 positions. Some results are still numbers: a 5 in
    // place of the point gives 4584437468858993E+0003, which must be read as such and not be
    // refused.
    for (std::size_t i = 0; i < own.size(); ++i) {
        for (char c : {'x', '.', '5', 'E', '-', ' '}) {
            std::string t = own;
            t[i] = c;
            if (t == own) continue;
            // The verdict of from_chars, which takes the same texts once leading
            // blanks and a "+" are gone.
            std::size_t b = t.find_first_not_of(' ');
            if (b != std::string::npos && t[b] == '+') ++b;
            double want = 0;
            // With nothing but blanks `b` is npos, and the minimum then makes the range empty
            // instead of pointing past the text.
            const char* first = t.data() + std::min(b, t.size());
            const auto ref = std::from_chars(first, t.data() + t.size(), want);
            const bool whole = ref.ptr == t.data() + t.size();
            RealParse r = parseReal(t);
            if (whole && ref.ec == std::errc()) {
                ASSERT_TRUE(r.ok()) << t;
                EXPECT_SAME_DOUBLE(r.value, want) << " for " << t;
            } else if (!whole || ref.ec != std::errc::result_out_of_range) {
                // Texts that from_chars takes whole but finds out of range, such as E+5003, are
                // not judged here, since it gives the same error code for too large and too small.
                EXPECT_EQ(r.status, RealParse::Status::Syntax) << t;
            }
        }
    }
    // One character more or less is another shape, read the general way.
    EXPECT_SAME_DOUBLE(parseReal("4.844374688589931E+0003").value, referenceValue("4.844374688589931E+0003"));
    EXPECT_SAME_DOUBLE(parseReal("4.8443746885899E+0003").value, referenceValue("4.8443746885899E+0003"));
    EXPECT_SAME_DOUBLE(parseReal("4.84437468858993E+003").value, referenceValue("4.84437468858993E+003"));
}

// No text here can leave the range: at most 20 digits and an exponent between -30 and 30 keep any
// value other than zero between 1e-50 and 1e50. A status other than Ok is therefore a failure.
TEST(ParseReal, RandomShortMantissasMatchTheReference) {
    std::mt19937_64 rng(7321);
    for (int i = 0; i < 20000; ++i) {
        // One to 20 digits, so that the limit of 19 is crossed in both directions.
        const int digits = 1 + int(rng() % 20);
        std::string m;
        for (int d = 0; d < digits; ++d) m += char('0' + rng() % 10);
        // 0 puts the point in front of all digits, and `digits` leaves it out.
        const int point = int(rng() % (digits + 1));  // where the "." goes, or none at the end
        std::string t = (rng() & 1) ? "-" : "";
        t += m.substr(0, std::size_t(point));
        if (point < digits) {
            t += '.';
            t += m.substr(std::size_t(point));
        }
        const int exponent = int(rng() % 61) - 30;
        if (rng() % 4 != 0) {
            t += (rng() & 1) ? 'E' : 'e';
            // to_string writes a minus but no plus, which keeps the text readable for from_chars.
            t += std::to_string(exponent);
        }
        RealParse r = parseReal(t);
        ASSERT_TRUE(r.ok()) << t;
        EXPECT_SAME_DOUBLE(r.value, referenceValue(t)) << " for " << t;
        // The same number in the program's own blank-signed form.
        if (t[0] != '-') {
            // from_chars takes neither the blank nor the plus, so this text is compared with the
            // value already checked above.
            std::string own = " +";
            own += t;
            EXPECT_SAME_DOUBLE(parseReal(own).value, r.value) << " for " << own;
        }
    }
}

TEST(ParseReal, ExactHalvesAtBothEndsOfTheRange) {
    // DBL_MAX + half an ulp = 2^1024 - 2^970 rounds (to even) away to infinity.
    std::string top = addDecimal(exactFixed(DBL_MAX, 0), exactFixed(std::ldexp(1.0, 970), 0));
    // DBL_MAX has an odd mantissa, so the tie goes to the even neighbour 2^1024, which no double
    // can hold.
    EXPECT_EQ(parseReal(top).status, RealParse::Status::Overflow);
    EXPECT_EQ(parseReal(top + ".0000000000000000000001").status, RealParse::Status::Overflow);
    // Lowering the last digit by one, as done next, needs no borrow only if that digit is not 0.
    ASSERT_NE(top.back(), '0');
    std::string belowTop = top;
    --belowTop.back();
    EXPECT_SAME_DOUBLE(parseReal(belowTop).value, DBL_MAX);
    // However many nines follow, the number stays below the half, so it must not tip over into an
    // overflow.
    EXPECT_SAME_DOUBLE(parseReal(belowTop + ".999999999999999999999999").value, DBL_MAX);

    // Half the smallest subnormal, exactly: ties to even give zero; a trailing 1 far
    // back gives the subnormal.
    std::string minDigits = exactFixed(DBL_TRUE_MIN, 1074);  // "0.000...494065..."
    std::string frac = minDigits.substr(2);
    std::size_t lead = frac.find_first_not_of('0');
    // The zeros up to the first significant digit stay in place and only the digits behind them
    // are halved. They start with 4, so the half begins at the same position.
    std::string halfMin = "0." + frac.substr(0, lead) + halveDigits(frac.substr(lead));
    RealParse h = parseReal(halfMin);
    ASSERT_TRUE(h.ok());
    EXPECT_SAME_DOUBLE(h.value, 0.0);
    EXPECT_SAME_DOUBLE(parseReal("-" + halfMin).value, -0.0);
    EXPECT_SAME_DOUBLE(parseReal(halfMin + std::string(2000, '0') + "1").value, DBL_TRUE_MIN);
    EXPECT_SAME_DOUBLE(parseReal(" -" + halfMin + "1").value, -DBL_TRUE_MIN);
}

TEST(FixedForm, RandomDoublesRoundTripThroughTheFifteenDigitValue) {
    for (double x : sampleDoubles(4000)) {
        const std::string f = fixedForm(x);
        ASSERT_EQ(f, expectedFixedForm(x)) << hexBits(x);

        RealParse back = parseReal(f);
        double nearest;
        if (!nearestTo15Digits(x, nearest)) {
            // Only the very top of the range rounds past DBL_MAX.
            EXPECT_EQ(back.status, RealParse::Status::Overflow) << f;
            // From this bound on, the 15-digit rounding goes up to 1.79769313486232E+0308, which
            // lies above DBL_MAX and cannot be read back.
            EXPECT_GE(std::fabs(x), 1.797693134862315e308) << f;
            continue;
        }
        ASSERT_TRUE(back.ok()) << f;
        EXPECT_SAME_DOUBLE(back.value, nearest) << " for " << f;
        // Writing the value read back must give the same text, so repeated saving and loading does
        // not drift.
        EXPECT_EQ(fixedForm(back.value), f);

        // The display form stands for the same 15-digit value, in the notation the
        // rounded magnitude calls for.
        const std::string d = displayForm(x);
        RealParse shown = parseReal(d);
        ASSERT_TRUE(shown.ok()) << d;
        EXPECT_SAME_DOUBLE(shown.value, back.value) << " display " << d << " fixed " << f;
        // Zero is left out, as it has no first significant digit and thus no magnitude to choose a
        // notation by.
        if (x != 0.0) {
            // The exponent is that of the rounded value, not of x itself: 999999999999999.5 counts
            // as 15 and needs the "E".
            int e = roundExactly(x).exponent;
            EXPECT_EQ(d.find('E') != std::string::npos, e >= 15 || e < -4) << d;
        }
    }
}

TEST(TextForms, CommaDecimalLocaleChangesNothing) {
    const std::vector<double> xs = sampleDoubles(300);
    std::vector<std::string> fixed, shown;
    std::vector<RealParse> parsed;
    // These results are taken before the locale changes and serve as the reference for the loop at
    // the end.
    for (double x : xs) {
        fixed.push_back(fixedForm(x));
        shown.push_back(displayForm(x));
        parsed.push_back(parseReal(fixed.back()));
    }

    struct LocaleGuard {
        // Runs on the skip and on a failed ASSERT too, which both return early. Without it, later
        // tests in the same process would run with the decimal comma.
        ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
    } guard;
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // Makes sure the comma is really in force, since otherwise the checks below would pass without
    // proving anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(fixedForm(4861.33), " 4.86133000000000E+0003");
    EXPECT_EQ(displayForm(4861.33), "4861.33");
    EXPECT_EQ(displayForm(4861.33, ","), "4861,33");
    EXPECT_EQ(displayForm(-1.5e-7), "-1.5E-7");
    // The locale may also group thousands, so a longer whole number is checked for added
    // separators.
    EXPECT_EQ(decimalForm(-1234567), "-1234567");
    EXPECT_SAME_DOUBLE(parseReal(" -0.5e-3").value, -0.0005);
    EXPECT_EQ(parseReal("1,5").status, RealParse::Status::Syntax);
    EXPECT_EQ(parseReal("1E400").status, RealParse::Status::Overflow);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_EQ(fixedForm(xs[i]), fixed[i]);
        ASSERT_EQ(displayForm(xs[i]), shown[i]);
        RealParse r = parseReal(fixed[i]);
        // The status comes first because a sample at the top of the range may overflow on reading,
        // before the switch as well as after it.
        ASSERT_EQ(r.status, parsed[i].status) << fixed[i];
        EXPECT_SAME_DOUBLE(r.value, parsed[i].value);
    }
}
