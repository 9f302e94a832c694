#include "base/checked.h"

#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>

#include "base/errors.h"

namespace qvix {

long double fdiv(long double a, long double b) {
    if (std::isnan(a) || std::isnan(b)) throw QvixError(MsgInvalidOp);
    if (b == 0.0L) throw QvixError(a == 0.0L ? MsgInvalidOp : MsgFloatDivByZero);
    if (std::isinf(a) && std::isinf(b)) throw QvixError(MsgInvalidOp);
    long double r = a / b;
    if (std::isinf(r) && !std::isinf(a)) throw QvixError(MsgOverflow);
    return r;
}

double toDouble(long double v) {
    if (std::isnan(v)) throw QvixError(MsgInvalidOp);
    if (std::isinf(v)) throw QvixError(MsgOverflow);
    double d = static_cast<double>(v);
    if (std::isinf(d)) throw QvixError(MsgOverflow);
    return d;
}

namespace {
std::int32_t fitInt(long double r) {
    // Both bounds are exact in long double.
    if (!(r >= -2147483648.0L && r <= 2147483647.0L)) throw QvixError(MsgInvalidOp);
    return static_cast<std::int32_t>(r);
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// Half to even in integer steps on the x87 format (64-bit significand with its
// leading bit, 15-bit exponent, sign): no rounding mode or control word is
// involved, and the chart builder rounds two values a point. Only for
// magnitudes below 2^62; false leaves the rest to the general path.
bool roundSmall(long double v, std::int64_t& out) {
    unsigned char b[sizeof(long double)];
    std::memcpy(b, &v, sizeof b);
    std::uint64_t m;
    std::memcpy(&m, b, 8);
    const unsigned top = unsigned(b[8]) | unsigned(b[9]) << 8;
    const int e = int(top & 0x7FFF) - 16383;  // v = m * 2^(e - 63)
    if (e > 61) return false;
    std::uint64_t whole = 0, rest = m;  // rest: the bits after the point, the first worth one half
    if (e >= 0) {
        whole = m >> (63 - e);
        rest = m << (e + 1);
    } else if (e < -1) {
        // Below one half, down to the smallest values (and zero): no half is reached.
        rest = 0;
    }
    const std::uint64_t half = std::uint64_t(1) << 63;
    if (rest > half || (rest == half && (whole & 1))) ++whole;
    out = (top & 0x8000) ? -std::int64_t(whole) : std::int64_t(whole);
    return true;
}
#else
bool roundSmall(long double, std::int64_t&) { return false; }
#endif

}  // namespace

std::int32_t roundInt(long double v) {
    if (std::isnan(v)) throw QvixError(MsgInvalidOp);
    if (std::int64_t r; roundSmall(v, r)) {
        if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
            throw QvixError(MsgInvalidOp);
        return std::int32_t(r);
    }
    // Ties to even, independent of the current rounding mode.
    long double f = std::floor(v);
    long double diff = v - f;
    long double r;
    if (diff < 0.5L) r = f;
    else if (diff > 0.5L) r = f + 1.0L;
    else r = (std::fmod(f, 2.0L) == 0.0L) ? f : f + 1.0L;
    return fitInt(r);
}

std::int32_t truncInt(long double v) {
    if (std::isnan(v)) throw QvixError(MsgInvalidOp);
    return fitInt(std::trunc(v));
}

std::int32_t idiv(std::int32_t a, std::int32_t b) {
    if (b == 0) throw QvixError(MsgIntDivByZero);
    if (a == std::numeric_limits<std::int32_t>::min() && b == -1) throw QvixError(MsgIntOverflow);
    return a / b;
}

std::int32_t iadd(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw QvixError(MsgIntOverflow);
    return r;
}
std::int32_t isub(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) throw QvixError(MsgIntOverflow);
    return r;
}
std::int32_t imul(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw QvixError(MsgIntOverflow);
    return r;
}

}  // namespace qvix
