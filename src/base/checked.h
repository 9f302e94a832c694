#pragma once
// Checked arithmetic: every division and every real-to-integer conversion the
// program makes goes through here, so a fault raises the platform's message
// instead of producing Inf, NaN or undefined behaviour.

#include <cstdint>

namespace qvix {

// a / b in extended precision. b == 0: "Floating point division by zero", or
// "Invalid floating point operation" when a is 0 too (0/0).
long double fdiv(long double a, long double b);

// Stores an intermediate as an 8-byte real: "Floating point overflow" when it
// does not fit, "Invalid floating point operation" for NaN. Underflow is silent.
double toDouble(long double v);

// round() with ties to even, and trunc(); a result outside the 32-bit range
// raises "Invalid floating point operation".
std::int32_t roundInt(long double v);
std::int32_t truncInt(long double v);

// Integer division truncating toward zero; b == 0 raises "Division by zero".
std::int32_t idiv(std::int32_t a, std::int32_t b);

// 32-bit sums and products that raise "Integer overflow" instead of wrapping.
std::int32_t iadd(std::int32_t a, std::int32_t b);
std::int32_t isub(std::int32_t a, std::int32_t b);
std::int32_t imul(std::int32_t a, std::int32_t b);

}  // namespace qvix
