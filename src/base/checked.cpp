#include "base/checked.h"

#include <cstdint>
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

}  // namespace

std::int32_t roundInt(long double v) {
    if (std::isnan(v)) throw QvixError(MsgInvalidOp);
    // Ties to even: the default rounding mode, which the program never leaves.
    // rint, not nearbyint: the same value, without saving and restoring the
    // floating-point environment around each call; the inexact flag it may
    // raise is read by nothing.
    return fitInt(std::rint(v));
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
