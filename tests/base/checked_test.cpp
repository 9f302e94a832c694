/*
 * Pins the checked arithmetic: each division, conversion, rounding or integer operation must give
 * the exact value or raise a QvixError with the exact message. Most cases are fixed values at the
 * edge of a range; one test compares roundInt with the C library over many generated values. Some
 * literals, such as 1e-4000L, need a long double with a wider range than double.
 */
#include "base/checked.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>
#include <limits>

#include "base/errors.h"

using namespace qvix;

// Fails when the statement throws nothing; an exception of another type is not caught here and
// fails the whole test. The failures are non-fatal, so later checks still run, and the do-while
// makes the macro a single statement.
#define EXPECT_THROW_MSG(stmt, msg)                                \
    do {                                                           \
        try {                                                      \
            stmt;                                                  \
            ADD_FAILURE() << "no error, expected \"" << msg << "\""; \
        } catch (const QvixError& e) {                             \
            EXPECT_STREQ(e.what(), msg);                           \
        }                                                          \
    } while (0)

TEST(Checked, DivisionFaultsCarryThePlatformMessages) {
    EXPECT_THROW_MSG(fdiv(1.0L, 0.0L), "Floating point division by zero");
    EXPECT_THROW_MSG(fdiv(-3.0L, 0.0L), "Floating point division by zero");
    // Zero by zero is a different fault from a nonzero value by zero, whatever the sign of the
    // divisor.
    EXPECT_THROW_MSG(fdiv(0.0L, 0.0L), "Invalid floating point operation");
    EXPECT_THROW_MSG(fdiv(0.0L, -0.0L), "Invalid floating point operation");
    EXPECT_THROW_MSG(idiv(750, 0), "Division by zero");
    EXPECT_EQ(fdiv(1.0L, 4.0L), 0.25L);
}

TEST(Checked, StoringAnOversizedIntermediateOverflows) {
    // The product, 1e309, fits a wider long double but not a double, so the fault comes from the
    // conversion.
    EXPECT_THROW_MSG(toDouble(1e308L * 10.0L), "Floating point overflow");
    EXPECT_EQ(toDouble(1e-320L), 1e-320);  // underflow to a subnormal is silent
    EXPECT_EQ(toDouble(1e-4000L), 0.0);
}

// Ties go to the even neighbour, so 1.5 and 2.5 both round to 2 while 409.5 gives 410; truncation
// drops the fraction, so -7.9 gives -7.
TEST(Checked, RoundIsTiesToEvenAndTruncTowardZero) {
    struct Case { long double v; int32_t round, trunc; };
    for (Case c : {Case{0.5L, 0, 0}, {1.5L, 2, 1}, {2.5L, 2, 2}, {-0.5L, 0, 0}, {-1.5L, -2, -1},
                   {-2.5L, -2, -2}, {2.4999L, 2, 2}, {-7.9L, -8, -7}, {409.5L, 410, 409}}) {
        EXPECT_EQ(roundInt(c.v), c.round) << double(c.v);
        EXPECT_EQ(truncInt(c.v), c.trunc) << double(c.v);
    }
}

// Against the C library's own half-to-even rounding, on halves and their
// neighbours one step away, at every scale up to far past the 32-bit range.
TEST(Checked, RoundAgreesWithTheLibraryNearEveryHalf) {
    // The fixed seed makes every run test the same values.
    std::mt19937_64 rng(3);
    std::vector<long double> values = {0.0L, -0.0L, std::numeric_limits<long double>::denorm_min(),
                                       std::numeric_limits<long double>::min(), 0.25L, 0.3L, -0.49L, 2147483646.5L,
                                       2147483647.5L, -2147483648.5L, -2147483647.5L, 0x1p61L, 0x1p62L, 0x1p63L,
                                       -0x1p64L, std::numeric_limits<long double>::infinity()};
    for (int n = 0; n < 20000; ++n) {
        // Scaling a 63-bit number down by 0 to 99 binary places spreads the sizes from about 2^63
        // to just above one half.
        const long double half = std::ldexp((long double)(rng() >> 1), -int(rng() % 100)) + 0.5L;
        const long double v = (n % 2 ? -1 : 1) * half;
        values.insert(values.end(), {v, std::nextafter(v, 1e30L), std::nextafter(v, -1e30L), v - 0.5L});
    }
    for (long double v : values) {
        const long double want = std::nearbyint(v);  // the default mode: to nearest, ties to even
        // The range is tested on the rounded value: 2147483647.5 rounds up to 2147483648 and must
        // throw, whereas -2147483648.5 rounds to the even -2147483648 and is accepted.
        if (want >= -2147483648.0L && want <= 2147483647.0L) {
            ASSERT_EQ(roundInt(v), std::int32_t(want)) << (double)v;
        } else {
            EXPECT_THROW_MSG(roundInt(v), "Invalid floating point operation");
        }
    }
}

TEST(Checked, ConversionsOutsideThe32BitRangeAreInvalidOperations) {
    EXPECT_EQ(roundInt(2147483647.0L), 2147483647);
    EXPECT_EQ(truncInt(-2147483648.9L), -2147483647 - 1);
    EXPECT_THROW_MSG(roundInt(2147483647.5L), "Invalid floating point operation");
    EXPECT_THROW_MSG(truncInt(2147483648.0L), "Invalid floating point operation");
    EXPECT_THROW_MSG(roundInt(-1e300L), "Invalid floating point operation");
    EXPECT_THROW_MSG(truncInt(std::numeric_limits<long double>::quiet_NaN()), "Invalid floating point operation");
}

TEST(Checked, IntegerArithmeticNeverWraps) {
    EXPECT_THROW_MSG(iadd(2147483647, 1), "Integer overflow");
    EXPECT_THROW_MSG(imul(65536, 65536), "Integer overflow");
    // The quotient would be 2147483648, one past the largest 32-bit value.
    EXPECT_THROW_MSG(idiv(-2147483647 - 1, -1), "Integer overflow");
    EXPECT_EQ(idiv(-7, 2), -3);
}
