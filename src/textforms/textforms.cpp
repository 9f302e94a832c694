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

// Every text, for any length of digits and any exponent: checks the syntax and
// hands a normalised copy to std::from_chars, which rounds correctly.
RealParse parseReal(std::string_view text) {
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

}  // namespace qvix
