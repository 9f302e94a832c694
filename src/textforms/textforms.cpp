#include "textforms/textforms.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "base/errors.h"

namespace qvix {

namespace {

// 15 significant digits of a finite, non-zero value, correctly rounded (ties to
// even on the exact binary value), and the decimal exponent of the first digit.
struct Digits15 {
    bool negative = false;
    char digits[15];
    int exponent = 0;
};

Digits15 roundTo15(double v) {
    // to_chars writes "[-]d.ddddddddddddddde[+-]dd[d]", at most 24 characters.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const char* p = buf;
    Digits15 d;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    d.digits[0] = p[0];
    std::memcpy(d.digits + 1, p + 2, 14);
    p += 16;  // now at 'e'
    ++p;
    const bool expNegative = (*p == '-');
    ++p;
    int e = 0;
    for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    d.exponent = expNegative ? -e : e;
    return d;
}

[[noreturn]] void throwInvalid() { throw QvixError(MsgInvalidOp); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t kMaxExactMantissa = std::uint64_t(1) << 53;
constexpr long kMaxFastDigits = 19;          // any 19 digits fit a uint64
constexpr long kMaxFastExponentDigits = 5;   // beyond, the power is out of reach anyway

// Eight digits at once when all eight bytes are digits: the digit chain of a
// long mantissa otherwise waits on one multiplication per digit.
bool eightDigits(const char* p, std::uint64_t& out) {
    if constexpr (std::endian::native != std::endian::little) return false;  // the lanes below assume it
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // Every byte 0x30..0x39: the high nibble is 3 and adding 6 does not carry out of it.
    if (((v & 0xF0F0F0F0F0F0F0F0u) | (((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) !=
        0x3333333333333333u)
        return false;
    v -= 0x3030303030303030u;                       // eight values 0..9, the first digit lowest
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;  // four two-digit values
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;  // two four-digit values
    out = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
    return true;
}

// Appends the digits at p to m, eight at a time while they last.
[[gnu::always_inline]] inline const char* addDigits(const char* p, const char* end, std::uint64_t& m) {
    std::uint64_t eight;
    while (end - p >= 8 && eightDigits(p, eight)) {
        m = m * 100000000u + eight;
        p += 8;
    }
    while (p != end && isDigit(*p)) m = m * 10 + unsigned(*p++ - '0');
    return p;
}

// A decimal m * 10^(exponent - fracDigits), as far as a usual text gives it.
struct ShortDecimal {
    std::uint64_t m = 0;
    long fracDigits = 0;
    long exponent = 0;
};

// The program's own form "d.ddddddddddddddE+dddd" (after the sign), read by
// position: the second group of eight digits overlaps the first by two.
[[gnu::always_inline]] inline bool readOwnForm(const char* p, const char* end, ShortDecimal& d) {
    std::uint64_t head, tail;
    if (end - p != 22 || !isDigit(p[0]) || p[1] != '.' || (p[16] != 'E' && p[16] != 'e') ||
        (p[17] != '+' && p[17] != '-') || !isDigit(p[18]) || !isDigit(p[19]) || !isDigit(p[20]) || !isDigit(p[21]) ||
        !eightDigits(p + 2, head) || !eightDigits(p + 8, tail))
        return false;
    d.m = std::uint64_t(p[0] - '0') * 100000000000000u + head * 1000000u + tail % 1000000u;
    d.fracDigits = 14;
    d.exponent = (p[18] - '0') * 1000 + (p[19] - '0') * 100 + (p[20] - '0') * 10 + (p[21] - '0');
    if (p[17] == '-') d.exponent = -d.exponent;
    return true;
}

// Any other text (after the sign) of at most 19 digits and a short exponent.
[[gnu::always_inline]] inline bool readShortDecimal(const char* p, const char* end, ShortDecimal& d) {
    std::uint64_t m = 0;  // wraps for long mantissas, which are refused below
    const char* const intBegin = p;
    p = addDigits(p, end, m);
    long digits = p - intBegin, fracDigits = 0;
    if (p != end && *p == '.') {
        const char* const fracBegin = ++p;
        p = addDigits(p, end, m);
        fracDigits = p - fracBegin;
        digits += fracDigits;
    }
    if (digits == 0 || digits > kMaxFastDigits) return false;

    long exponent = 0;
    if (p != end && (*p == 'E' || *p == 'e')) {
        ++p;
        bool expNegative = false;
        if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
        const char* const expBegin = p;
        while (p != end && isDigit(*p) && p - expBegin < kMaxFastExponentDigits) exponent = exponent * 10 + (*p++ - '0');
        if (p == expBegin) return false;
        if (expNegative) exponent = -exponent;
    }
    if (p != end) return false;
    d.m = m;
    d.fracDigits = fracDigits;
    d.exponent = exponent;
    return true;
}

// The powers of ten a double holds exactly.
constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int MaxExactPowerOfTen = 22;

// The value of a short decimal when the digits (at most 2^53) and the power of
// ten are both exact doubles: the decimal is then one IEEE multiplication or
// division away from its value, and that one operation rounds it correctly.
// Returns false for any other decimal.
[[gnu::always_inline]] inline bool exactValue(const ShortDecimal& d, bool negative, double& out) {
    if (d.m == 0) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    const long e = d.exponent - d.fracDigits;
    if (d.m > kMaxExactMantissa || e < -MaxExactPowerOfTen || e > MaxExactPowerOfTen) return false;
    const double v = static_cast<double>(d.m);
    const double r = e < 0 ? v / ExactPowersOfTen[-e] : v * ExactPowersOfTen[e];
    out = negative ? -r : r;
    return true;
}

// The texts of at most 19 digits whose value exactValue gives, the program's
// own number form among them. Returns false for every other text, valid or
// not, and leaves it to parseByFromChars.
[[gnu::always_inline]] inline bool parseByOneOperation(std::string_view text, RealParse& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && *p == ' ') ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';

    ShortDecimal d;
    if (!readOwnForm(p, end, d) && !readShortDecimal(p, end, d)) return false;
    if (!exactValue(d, negative, out.value)) return false;
    out.status = RealParse::Status::Ok;
    return true;
}

}  // namespace

void appendFixedForm(std::string& out, double v) {
    if (!std::isfinite(v)) throwInvalid();
    char form[23];
    if (v == 0.0) {
        // Negative zero is written as zero.
        std::memcpy(form, " 0.00000000000000E+0000", 23);
    } else {
        const Digits15 d = roundTo15(v);
        form[0] = d.negative ? '-' : ' ';
        form[1] = d.digits[0];
        form[2] = '.';
        std::memcpy(form + 3, d.digits + 1, 14);
        form[17] = 'E';
        form[18] = d.exponent < 0 ? '-' : '+';
        int e = d.exponent < 0 ? -d.exponent : d.exponent;  // at most 324
        for (int i = 22; i >= 19; --i) {
            form[i] = static_cast<char>('0' + e % 10);
            e /= 10;
        }
    }
    out.append(form, 23);
}

std::string fixedForm(double v) {
    std::string s;
    appendFixedForm(s, v);
    return s;
}

std::string displayForm(double v, std::string_view decimalSeparator) {
    if (!std::isfinite(v)) throwInvalid();
    if (v == 0.0) return "0";
    const Digits15 d = roundTo15(v);
    int n = 15;
    while (n > 1 && d.digits[n - 1] == '0') --n;

    std::string out;
    out.reserve(24 + decimalSeparator.size());
    if (d.negative) out.push_back('-');
    const int e = d.exponent;
    if (e >= 15 || e < -4) {
        out.push_back(d.digits[0]);
        if (n > 1) {
            out.append(decimalSeparator);
            out.append(d.digits + 1, n - 1);
        }
        out.push_back('E');
        char buf[8];
        const auto res = std::to_chars(buf, buf + sizeof buf, e);
        out.append(buf, res.ptr);
    } else if (e >= 0) {
        const int intDigits = e + 1;
        if (n <= intDigits) {
            out.append(d.digits, n);
            out.append(intDigits - n, '0');
        } else {
            out.append(d.digits, intDigits);
            out.append(decimalSeparator);
            out.append(d.digits + intDigits, n - intDigits);
        }
    } else {
        out.push_back('0');
        out.append(decimalSeparator);
        out.append(-e - 1, '0');
        out.append(d.digits, n);
    }
    return out;
}

std::string decimalForm(std::int32_t v) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

namespace {

// Every text, for any length of digits and any exponent: checks the syntax and
// hands a normalised copy to std::from_chars, which rounds correctly. Kept out
// of line so that the texts parseByOneOperation takes pay for none of its frame.
[[gnu::noinline]] RealParse parseByFromChars(std::string_view text) {
    RealParse result;  // Syntax until proven otherwise
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = (text[i] == '-');
        ++i;
    }
    // Something must follow the blanks and the sign; both digit runs may be
    // empty, with or without the ".", so "e5" is a number (0) and "" is not.
    if (i == n) return result;

    const std::size_t intBegin = i;
    while (i < n && isDigit(text[i])) ++i;
    const std::size_t intEnd = i;
    std::size_t fracBegin = i, fracEnd = i;
    if (i < n && text[i] == '.') {
        ++i;
        fracBegin = i;
        while (i < n && isDigit(text[i])) ++i;
        fracEnd = i;
    }
    // The exponent saturates far beyond any value that fits, so huge exponent
    // texts neither overflow an int nor change the outcome.
    constexpr long kExponentCap = 1000000;
    long exponent = 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            expNegative = (text[i] == '-');
            ++i;
        }
        const std::size_t expBegin = i;
        while (i < n && isDigit(text[i])) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expBegin) return result;
        if (expNegative) exponent = -exponent;
    }
    if (i != n) return result;

    // Leading zeros carry no value; dropping them lets the order of magnitude be
    // read off the digit positions.
    std::string_view intDigits = text.substr(intBegin, intEnd - intBegin);
    std::string_view fracDigits = text.substr(fracBegin, fracEnd - fracBegin);
    while (!intDigits.empty() && intDigits.front() == '0') intDigits.remove_prefix(1);
    long leadingOrder;  // decimal exponent of the first non-zero digit, before `exponent`
    if (!intDigits.empty()) {
        leadingOrder = static_cast<long>(intDigits.size()) - 1;
    } else {
        std::size_t z = 0;
        while (z < fracDigits.size() && fracDigits[z] == '0') ++z;
        if (z == fracDigits.size()) {
            result.status = RealParse::Status::Ok;
            result.value = negative ? -0.0 : 0.0;
            return result;
        }
        leadingOrder = -static_cast<long>(z) - 1;
    }

    // A copy in the form from_chars takes: no "+", no empty digit runs.
    const std::size_t needed = 1 + intDigits.size() + 1 + fracDigits.size() + 12;
    char small[160];
    std::string large;
    char* buf = small;
    if (needed > sizeof small) {
        large.resize(needed);
        buf = large.data();
    }
    char* p = buf;
    if (negative) *p++ = '-';
    if (intDigits.empty()) {
        *p++ = '0';
    } else {
        std::memcpy(p, intDigits.data(), intDigits.size());
        p += intDigits.size();
    }
    if (!fracDigits.empty()) {
        *p++ = '.';
        std::memcpy(p, fracDigits.data(), fracDigits.size());
        p += fracDigits.size();
    }
    if (exponent != 0) {
        *p++ = 'e';
        p = std::to_chars(p, buf + needed, exponent).ptr;
    }

    double value = 0.0;
    const auto res = std::from_chars(buf, p, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars reports both directions alike; the order of magnitude tells
        // overflow from underflow, which is silent and gives a signed zero.
        if (leadingOrder + exponent >= 0) {
            result.status = RealParse::Status::Overflow;
            return result;
        }
        value = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || res.ptr != p) {
        return result;  // cannot happen for a copy built as above
    }
    result.status = RealParse::Status::Ok;
    result.value = value;
    return result;
}

}  // namespace

bool parseFixedForm(const char* p, double& out) {
    if (p[0] != ' ' && p[0] != '-') return false;
    ShortDecimal d;
    return readOwnForm(p + 1, p + FixedFormWidth, d) && exactValue(d, p[0] == '-', out);
}

RealParse parseReal(std::string_view text) {
    RealParse result;
    if (parseByOneOperation(text, result)) return result;
    return parseByFromChars(text);
}

}  // namespace qvix
