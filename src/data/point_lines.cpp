#include "data/point_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "data/spectrum.h"

#if defined(__x86_64__) && defined(__GNUC__)
#if !defined(__clang__)
// The compiler's 512-bit intrinsics start some results from an undefined
// register, which this warning takes for a read of an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define QVIX_POINT_LINES 1
#else
#define QVIX_POINT_LINES 0
#endif

namespace qvix::pointlines {

#if QVIX_POINT_LINES

namespace {

// Where each character of a line lies. A fixed form is: sign (blank or "-"),
// digit, ".", 14 digits, "E", exponent sign, 4 exponent digits.
constexpr std::size_t Second = FixedFormWidth + 3;  // start of the intensity
constexpr std::size_t Point = 2, ExpMark = 17, ExpSign = 18, ExpDigits = 19;

constexpr std::uint64_t bit(std::size_t i) { return std::uint64_t(1) << i; }
constexpr std::uint64_t bits(std::size_t from, std::size_t count) {
    std::uint64_t m = 0;
    for (std::size_t i = from; i < from + count; ++i) m |= bit(i);
    return m;
}
constexpr std::uint64_t inBoth(std::uint64_t m) { return m | m << Second; }

constexpr std::uint64_t DigitAt = inBoth(bit(1) | bits(Point + 1, 14) | bits(ExpDigits, 4));
constexpr std::uint64_t SignAt = inBoth(bit(0) | bit(ExpSign));
constexpr std::uint64_t ExponentAt = inBoth(bits(ExpSign, 5));
constexpr std::uint64_t LineAt = bits(0, LineBytes);
constexpr std::uint64_t FixedAt = LineAt & ~DigitAt & ~SignAt;  // ".", "E", the blanks, CR LF

static_assert(LineBytes <= Window && Window == 64);

using Bytes = std::array<unsigned char, Window>;

// The fixed characters, and the first choice at each sign.
constexpr Bytes firstChoice() {
    Bytes b{};
    for (std::size_t f : {std::size_t(0), Second}) {
        b[f] = ' ';
        b[f + Point] = '.';
        b[f + ExpMark] = 'E';
        b[f + ExpSign] = '+';
    }
    b[FixedFormWidth] = b[FixedFormWidth + 1] = b[FixedFormWidth + 2] = ' ';
    b[LineText] = '\r';
    b[LineText + 1] = '\n';
    return b;
}

// The other choice at each sign: "-".
constexpr Bytes minusChoice() {
    Bytes b{};
    for (std::size_t f : {std::size_t(0), Second}) b[f] = b[f + ExpSign] = '-';
    return b;
}

// Gathers the digits into 16-byte groups for the multiply-add steps: the 15
// mantissa digits of each number after a 0, then "0000" and the 4 exponent
// digits of each. Zeroed bytes come from the mask below.
constexpr Bytes digitGather() {
    Bytes b{};
    for (std::size_t n = 0; n < 2; ++n) {
        const std::size_t f = n * Second, g = n * 16;
        b[g + 1] = static_cast<unsigned char>(f + 1);
        for (std::size_t k = 2; k < 16; ++k) b[g + k] = static_cast<unsigned char>(f + k + 1);
        for (std::size_t k = 0; k < 4; ++k) b[32 + n * 8 + 4 + k] = static_cast<unsigned char>(f + ExpDigits + k);
    }
    return b;
}
constexpr std::uint64_t GatherKeep = bits(1, 15) | bits(17, 15) | bits(36, 4) | bits(44, 4);

// For two lines at once (the second one's bytes are numbered from 64): the
// mantissas in the order first wavelength, second wavelength, first
// intensity, second intensity, without the exponents.
constexpr Bytes pairGather() {
    Bytes b{};
    const std::size_t from[4] = {0, Window, Second, Window + Second};
    for (std::size_t n = 0; n < 4; ++n) {
        b[n * 16 + 1] = static_cast<unsigned char>(from[n] + 1);
        for (std::size_t k = 2; k < 16; ++k) b[n * 16 + k] = static_cast<unsigned char>(from[n] + k + 1);
    }
    return b;
}
constexpr std::uint64_t PairGatherKeep = bits(1, 15) | bits(17, 15) | bits(33, 15) | bits(49, 15);

// The four signs of a pair, in the same order, each into the top byte of its
// 64-bit lane (the second line's bytes numbered from 32 here).
constexpr std::array<unsigned char, 32> pairSigns() {
    std::array<unsigned char, 32> b{};
    const std::size_t from[4] = {0, 32, Second, 32 + Second};
    for (std::size_t n = 0; n < 4; ++n) b[n * 8 + 7] = static_cast<unsigned char>(from[n]);
    return b;
}
constexpr std::uint32_t PairSignKeep = 0x80808080u;

alignas(64) constexpr Bytes FirstChoice = firstChoice();
alignas(64) constexpr Bytes MinusChoice = minusChoice();
alignas(64) constexpr Bytes DigitGather = digitGather();
alignas(64) constexpr Bytes PairGather = pairGather();
alignas(32) constexpr std::array<unsigned char, 32> PairSigns = pairSigns();

constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int MaxExactPower = 22;

#define QVIX_VECTOR_TARGET [[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,bmi2")]]

QVIX_VECTOR_TARGET __m512i load(const Bytes& b) { return _mm512_load_si512(b.data()); }

// One line at a time.
template <bool WithInitial>
QVIX_VECTOR_TARGET std::size_t runSingles(const unsigned char* p, std::size_t count, const Out& out) {
    const __m512i first = load(FirstChoice), minus = load(MinusChoice), gather = load(DigitGather);
    const __m512i zeroChar = _mm512_set1_epi8('0'), ten = _mm512_set1_epi8(10);
    const __m512i times10 = _mm512_set1_epi16(0x010A);       // byte pairs: 10 * first + second
    const __m512i times100 = _mm512_set1_epi32(0x00010064);  // word pairs: 100 * first + second
    const __m512i times10000 = _mm512_set1_epi32(0x00012710);
    const __m512i times1e8 = _mm512_set1_epi64(100000000);
    const __m512i bothMantissas = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 2, 0);
    const __m128d signBit = _mm_set1_pd(-0.0);

    // The exponents of the last line whose scale was worked out: lines in a
    // file mostly share them. Zero bytes match no line, so the first line
    // always works its scale out.
    __m512i scaled = _mm512_setzero_si512();
    __m128d scale = _mm_setzero_pd();
    __mmask8 divide = 0;

    // Local copies: the stores below could otherwise be taken to change `out`.
    double* const wave = out.wave;
    double* const inten = out.inten;
    double* const initial = out.initial;
    unsigned char* record = out.records;
    std::size_t k = 0;
    for (; k < count; ++k, p += LineBytes, record += RecordSize) {
        const __m512i line = _mm512_loadu_si512(p);
        const __m512i value = _mm512_sub_epi8(line, zeroChar);
        const std::uint64_t digits = _mm512_mask_cmplt_epu8_mask(DigitAt, value, ten);
        const std::uint64_t fixed = _mm512_mask_cmpeq_epi8_mask(FixedAt | SignAt, line, first);
        const std::uint64_t minusAt = _mm512_mask_cmpeq_epi8_mask(SignAt, line, minus);
        if ((digits | fixed | minusAt) != LineAt) break;

        // Two-digit, four-digit and eight-digit groups; each 64-bit lane then
        // holds its number's first and last eight digits.
        __m512i g = _mm512_maskz_permutexvar_epi8(GatherKeep, gather, value);
        g = _mm512_maddubs_epi16(g, times10);
        g = _mm512_madd_epi16(g, times100);
        g = _mm512_packus_epi32(g, g);
        g = _mm512_madd_epi16(g, times10000);

        if (_mm512_mask_cmpneq_epi8_mask(ExponentAt, line, scaled) != 0) {
            const std::uint64_t exponents = std::uint64_t(_mm_cvtsi128_si64(_mm512_extracti32x4_epi32(g, 2)));
            int ew = int(exponents & 0xFFFFFFFF), ei = int(exponents >> 32);
            if (minusAt & bit(ExpSign)) ew = -ew;
            if (minusAt & bit(Second + ExpSign)) ei = -ei;
            // The mantissa's 15 digits are an integer with the point after the first.
            ew -= 14;
            ei -= 14;
            if (ew < -MaxExactPower || ew > MaxExactPower || ei < -MaxExactPower || ei > MaxExactPower) break;
            scale = _mm_set_pd(PowersOfTen[ei < 0 ? -ei : ei], PowersOfTen[ew < 0 ? -ew : ew]);
            divide = __mmask8((ew < 0 ? 1 : 0) | (ei < 0 ? 2 : 0));
            scaled = line;
        }

        const __m512i mantissas = _mm512_add_epi64(_mm512_mul_epu32(g, times1e8), _mm512_srli_epi64(g, 32));
        __m128d v = _mm_cvtepi64_pd(_mm512_castsi512_si128(_mm512_permutexvar_epi64(bothMantissas, mantissas)));
        v = _mm_mask_xor_pd(v, __mmask8(_pext_u64(minusAt, bit(0) | bit(Second))), v, signBit);
        // Exact digits and an exact power: one rounding, the correct one. A
        // negated value rounds to the negated result, so the sign may go first.
        v = _mm_mask_div_pd(_mm_mul_pd(v, scale), divide, v, scale);
        _mm_storel_pd(wave + k, v);
        _mm_storeh_pd(inten + k, v);
        if constexpr (WithInitial) _mm_storeh_pd(initial + k, v);

        // The record: the 64 bytes fit in its 81, and only its length counts.
        _mm512_storeu_si512(record + 1, line);
        record[0] = static_cast<unsigned char>(LineText);
    }
    return k;
}

// A line's scale, worked out from its exponent text: the power of ten for
// each number and whether it divides. False when one exact operation does not
// give a number's value.
struct Scale {
    double wave, inten;
    bool divideWave, divideInten;
};

bool scaleOf(const unsigned char* line, Scale& s) {
    auto power = [&](std::size_t at, double& p, bool& divide) {
        const unsigned char* e = line + at + ExpDigits;
        int v = (e[0] - '0') * 1000 + (e[1] - '0') * 100 + (e[2] - '0') * 10 + (e[3] - '0');
        if (line[at + ExpSign] == '-') v = -v;
        v -= 14;  // the mantissa's 15 digits are an integer with the point after the first
        if (v < -MaxExactPower || v > MaxExactPower) return false;
        divide = v < 0;
        p = PowersOfTen[v < 0 ? -v : v];
        return true;
    };
    return power(0, s.wave, s.divideWave) && power(Second, s.inten, s.divideInten);
}

// Two lines at a time, sharing the digit and number steps; returns an even
// number of lines read and leaves any line it stops at to runSingles.
template <bool WithInitial>
QVIX_VECTOR_TARGET std::size_t runPairs(const unsigned char* p, std::size_t count, const Out& out) {
    const __m512i first = load(FirstChoice), minus = load(MinusChoice), gather = load(PairGather);
    const __m256i signGather = _mm256_load_si256(reinterpret_cast<const __m256i*>(PairSigns.data()));
    const __m512i zeroChar = _mm512_set1_epi8('0'), ten = _mm512_set1_epi8(10);
    const __m512i times10 = _mm512_set1_epi16(0x010A);
    const __m512i times100 = _mm512_set1_epi32(0x00010064);
    const __m512i times10000 = _mm512_set1_epi32(0x00012710);
    const __m512i times1e8 = _mm512_set1_epi64(100000000);
    const __m512i mantissaOrder = _mm512_set_epi64(0, 0, 0, 0, 6, 4, 2, 0);
    const __m256i signBit = _mm256_set1_epi64x(std::int64_t(std::uint64_t(1) << 63));

    // The exponent text every line of the last pair had, and its scale.
    __m512i scaled = _mm512_setzero_si512();
    __m256d scale = _mm256_setzero_pd();
    __mmask8 divide = 0;

    double* const wave = out.wave;
    double* const inten = out.inten;
    double* const initial = out.initial;
    unsigned char* record = out.records;
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2, p += 2 * LineBytes, record += 2 * RecordSize) {
        const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + LineBytes);
        const __m512i va = _mm512_sub_epi8(a, zeroChar), vb = _mm512_sub_epi8(b, zeroChar);
        // Each mask lies within the line, so both lines are whole exactly when
        // the two results together cover it.
        const std::uint64_t okA = _mm512_mask_cmplt_epu8_mask(DigitAt, va, ten) |
                                  _mm512_mask_cmpeq_epi8_mask(FixedAt | SignAt, a, first) |
                                  _mm512_mask_cmpeq_epi8_mask(SignAt, a, minus);
        const std::uint64_t okB = _mm512_mask_cmplt_epu8_mask(DigitAt, vb, ten) |
                                  _mm512_mask_cmpeq_epi8_mask(FixedAt | SignAt, b, first) |
                                  _mm512_mask_cmpeq_epi8_mask(SignAt, b, minus);
        if ((okA & okB) != LineAt) break;

        __m256d pairScale = scale;
        __mmask8 pairDivide = divide;
        if ((_mm512_mask_cmpneq_epi8_mask(ExponentAt, a, scaled) | _mm512_mask_cmpneq_epi8_mask(ExponentAt, b, scaled)) !=
            0) {
            Scale sa, sb;
            if (!scaleOf(p, sa) || !scaleOf(p + LineBytes, sb)) break;
            pairScale = _mm256_set_pd(sb.inten, sa.inten, sb.wave, sa.wave);
            pairDivide = __mmask8(sa.divideWave | sb.divideWave << 1 | sa.divideInten << 2 | sb.divideInten << 3);
            scale = _mm256_set_pd(sb.inten, sb.inten, sb.wave, sb.wave);
            divide = __mmask8(sb.divideWave * 3 | sb.divideInten * 12);
            scaled = b;
        }

        __m512i g = _mm512_maskz_permutex2var_epi8(PairGatherKeep, va, gather, vb);
        g = _mm512_maddubs_epi16(g, times10);
        g = _mm512_madd_epi16(g, times100);
        g = _mm512_packus_epi32(g, g);
        g = _mm512_madd_epi16(g, times10000);
        const __m512i mantissas = _mm512_add_epi64(_mm512_mul_epu32(g, times1e8), _mm512_srli_epi64(g, 32));
        __m256d v = _mm256_cvtepi64_pd(_mm512_castsi512_si256(_mm512_permutexvar_epi64(mantissaOrder, mantissas)));
        // Bit 3 of the sign character is set for "-" and clear for a blank.
        const __m256i signs = _mm256_slli_epi64(
            _mm256_maskz_permutex2var_epi8(PairSignKeep, _mm512_castsi512_si256(a), signGather,
                                           _mm512_castsi512_si256(b)),
            4);
        v = _mm256_castsi256_pd(_mm256_ternarylogic_epi64(_mm256_castpd_si256(v), signs, signBit, 0x78));
        v = _mm256_mask_div_pd(_mm256_mul_pd(v, pairScale), pairDivide, v, pairScale);
        const __m128d waves = _mm256_castpd256_pd128(v), intens = _mm256_extractf128_pd(v, 1);
        _mm_storeu_pd(wave + k, waves);
        _mm_storeu_pd(inten + k, intens);
        if constexpr (WithInitial) _mm_storeu_pd(initial + k, intens);

        _mm512_storeu_si512(record + 1, a);
        record[0] = static_cast<unsigned char>(LineText);
        _mm512_storeu_si512(record + RecordSize + 1, b);
        record[RecordSize] = static_cast<unsigned char>(LineText);
    }
    return k;
}

template <bool WithInitial>
QVIX_VECTOR_TARGET std::size_t run(const unsigned char* p, std::size_t count, const Out& out) {
    const std::size_t k = runPairs<WithInitial>(p, count, out);
    const Out rest{out.wave + k, out.inten + k, out.initial ? out.initial + k : nullptr, out.records + k * RecordSize};
    return k + runSingles<WithInitial>(p + k * LineBytes, count - k, rest);
}

}  // namespace

bool available() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
    return yes;
}

std::size_t readRun(const unsigned char* p, const unsigned char* end, std::size_t room, const Out& out) {
    if (!available() || end - p < std::ptrdiff_t(Window)) return 0;
    const std::size_t count = std::min(room, (std::size_t(end - p) - Window) / LineBytes + 1);
    return out.initial ? run<true>(p, count, out) : run<false>(p, count, out);
}

#else

bool available() { return false; }

std::size_t readRun(const unsigned char*, const unsigned char*, std::size_t, const Out&) { return 0; }

#endif

}  // namespace qvix::pointlines
