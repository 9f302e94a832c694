#include "data/point_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

static_assert(LineBytes <= Window && Window == 64);

using Bytes = std::array<unsigned char, Window>;

// A line is checked in three steps that leave every byte of a good line at
// most its limit and no byte of any other line: the "-" at a sign becomes the
// other choice there (taking the smaller of the byte and the byte with the
// two choices' difference flipped, which only a blank or "-", or a "+" or
// "-", map to the same value), then each byte is compared with the expected
// one by exclusive or. A digit then becomes its value, 0 to 9 (exactly the
// bytes "0".."9" do); every other byte of a good line becomes 0.
constexpr Bytes expected() {
    Bytes b{};
    for (std::size_t f : {std::size_t(0), Second}) {
        b[f] = ' ';
        b[f + 1] = '0';
        b[f + Point] = '.';
        for (std::size_t k = 0; k < 14; ++k) b[f + Point + 1 + k] = '0';
        b[f + ExpMark] = 'E';
        b[f + ExpSign] = '+';
        for (std::size_t k = 0; k < 4; ++k) b[f + ExpDigits + k] = '0';
    }
    b[FixedFormWidth] = b[FixedFormWidth + 1] = b[FixedFormWidth + 2] = ' ';
    b[LineText] = '\r';
    b[LineText + 1] = '\n';
    return b;
}

constexpr Bytes signFlip() {
    Bytes b{};
    for (std::size_t f : {std::size_t(0), Second}) {
        b[f] = ' ' ^ '-';
        b[f + ExpSign] = '+' ^ '-';
    }
    return b;
}

constexpr Bytes limits() {
    Bytes b{};
    for (std::size_t k = LineBytes; k < Window; ++k) b[k] = 0xFF;  // the next line's bytes: anything
    for (std::size_t f : {std::size_t(0), Second}) {
        b[f + 1] = 9;
        for (std::size_t k = 0; k < 14; ++k) b[f + Point + 1 + k] = 9;
        for (std::size_t k = 0; k < 4; ++k) b[f + ExpDigits + k] = 9;
    }
    return b;
}

// The exponent text of both numbers: sign and digits.
constexpr Bytes exponentBytes() {
    Bytes b{};
    for (std::size_t f : {std::size_t(0), Second})
        for (std::size_t k = 0; k < 5; ++k) b[f + ExpSign + k] = 0xFF;
    return b;
}

// Gathers the checked bytes of two lines (the second one's numbered from 64)
// into 16-byte groups for the multiply-add steps: a 0, then the 15 mantissa
// digits, for the first wavelength, the second wavelength, the first
// intensity and the second intensity. The 0 is the checked ".".
constexpr Bytes pairDigits() {
    Bytes b{};
    const std::size_t from[4] = {0, Window, Second, Window + Second};
    for (std::size_t n = 0; n < 4; ++n) {
        b[n * 16] = Point;
        b[n * 16 + 1] = static_cast<unsigned char>(from[n] + 1);
        for (std::size_t k = 2; k < 16; ++k) b[n * 16 + k] = static_cast<unsigned char>(from[n] + k + 1);
    }
    return b;
}

// The four sign characters of two lines (the second one's numbered from 32
// here), in the same order, each into the top byte of its 64-bit lane.
constexpr std::array<unsigned char, 32> pairSigns() {
    std::array<unsigned char, 32> b{};
    const std::size_t from[4] = {0, 32, Second, 32 + Second};
    for (std::size_t n = 0; n < 4; ++n) b[n * 8 + 7] = static_cast<unsigned char>(from[n]);
    return b;
}

alignas(64) constexpr Bytes Expected = expected();
alignas(64) constexpr Bytes SignFlip = signFlip();
alignas(64) constexpr Bytes Limits = limits();
alignas(64) constexpr Bytes ExponentBytes = exponentBytes();
alignas(64) constexpr Bytes PairDigits = pairDigits();
alignas(32) constexpr std::array<unsigned char, 32> PairSigns = pairSigns();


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
        if (v < -MaxExactPowerOfTen || v > MaxExactPowerOfTen) return false;
        divide = v < 0;
        p = ExactPowersOfTen[v < 0 ? -v : v];
        return true;
    };
    return power(0, s.wave, s.divideWave) && power(Second, s.inten, s.divideInten);
}

#define QVIX_VECTOR_TARGET [[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")]]

QVIX_VECTOR_TARGET __m512i load(const Bytes& b) { return _mm512_load_si512(b.data()); }

struct Checker {
    __m512i expected, flip, limits;
    // The checked bytes, and whether the line is in the form.
    QVIX_VECTOR_TARGET __mmask64 check(__m512i line, __m512i& checked) const {
        checked = _mm512_xor_si512(_mm512_min_epu8(line, _mm512_xor_si512(line, flip)), expected);
        return _mm512_cmple_epu8_mask(checked, limits);
    }
};

// Reads two lines at a time; `count` is even. Returns the lines read, an even
// number: a pair it cannot take is left whole to the caller.
template <bool WithInitial>
QVIX_VECTOR_TARGET std::size_t runPairs(const unsigned char* p, std::size_t count, const Out& out) {
    const Checker checker{load(Expected), load(SignFlip), load(Limits)};
    const __m512i exponentBytes = load(ExponentBytes), digitOrder = load(PairDigits);
    const __m256i signOrder = _mm256_load_si256(reinterpret_cast<const __m256i*>(PairSigns.data()));
    const __m512i times10 = _mm512_set1_epi16(0x010A);       // byte pairs: 10 * first + second
    const __m512i times100 = _mm512_set1_epi32(0x00010064);  // word pairs: 100 * first + second
    const __m512i times10000 = _mm512_set1_epi32(0x00012710);
    const __m512i times1e8 = _mm512_set1_epi64(100000000);
    const __m512i mantissaOrder = _mm512_set_epi64(0, 0, 0, 0, 6, 4, 2, 0);
    const __m256i signBit = _mm256_set1_epi64x(std::int64_t(std::uint64_t(1) << 63));

    // The exponent text the last pair ended with, and the scale for a pair
    // that has it in both lines. Lines in a file mostly share it. Zero bytes
    // match no line, so the first pair works its scale out.
    __m512i scaled = _mm512_setzero_si512();
    __m256d scale = _mm256_setzero_pd();
    __mmask8 divide = 0;

    // Local copies: the stores below could otherwise be taken to change `out`.
    double* const wave = out.wave;
    double* const inten = out.inten;
    double* const initial = out.initial;
    unsigned char* record = out.records;
    std::size_t k = 0;
    for (; k < count; k += 2, p += 2 * LineBytes, record += 2 * RecordSize) {
        const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + LineBytes);
        __m512i ca, cb;
        const __mmask64 whole = _kand_mask64(checker.check(a, ca), checker.check(b, cb));
        if (!_kortestc_mask64_u8(whole, whole)) break;

        __m256d pairScale = scale;
        __mmask8 pairDivide = divide;
        // 0x7E: the bytes where a or b differs from `scaled`.
        if (_mm512_test_epi8_mask(_mm512_ternarylogic_epi64(a, b, scaled, 0x7E), exponentBytes) != 0) {
            Scale sa, sb;
            if (!scaleOf(p, sa) || !scaleOf(p + LineBytes, sb)) break;
            pairScale = _mm256_set_pd(sb.inten, sa.inten, sb.wave, sa.wave);
            pairDivide = __mmask8(sa.divideWave | sb.divideWave << 1 | sa.divideInten << 2 | sb.divideInten << 3);
            scale = _mm256_set_pd(sb.inten, sb.inten, sb.wave, sb.wave);
            divide = __mmask8(sb.divideWave * 3 | sb.divideInten * 12);
            scaled = b;
        }

        // Two-digit, four-digit and eight-digit groups; each 64-bit lane then
        // holds its number's first and last eight digits.
        __m512i g = _mm512_permutex2var_epi8(ca, digitOrder, cb);
        g = _mm512_maddubs_epi16(g, times10);
        g = _mm512_madd_epi16(g, times100);
        g = _mm512_packus_epi32(g, g);
        g = _mm512_madd_epi16(g, times10000);
        const __m512i mantissas = _mm512_add_epi64(_mm512_mul_epu32(g, times1e8), _mm512_srli_epi64(g, 32));
        __m256d v = _mm256_cvtepi64_pd(_mm512_castsi512_si256(_mm512_permutexvar_epi64(mantissaOrder, mantissas)));
        // Bit 3 of a sign character is set for "-" and clear for a blank.
        const __m256i signs = _mm256_slli_epi64(
            _mm256_permutex2var_epi8(_mm512_castsi512_si256(a), signOrder, _mm512_castsi512_si256(b)), 4);
        v = _mm256_castsi256_pd(_mm256_ternarylogic_epi64(_mm256_castpd_si256(v), signs, signBit, 0x78));  // v ^ (s & b)
        // Exact digits and an exact power: one rounding, the correct one. A
        // negated value rounds to the negated result, so the sign may go first.
        v = _mm256_mask_div_pd(_mm256_mul_pd(v, pairScale), pairDivide, v, pairScale);
        const __m128d waves = _mm256_castpd256_pd128(v), intens = _mm256_extractf128_pd(v, 1);
        _mm_storeu_pd(wave + k, waves);
        _mm_storeu_pd(inten + k, intens);
        if constexpr (WithInitial) _mm_storeu_pd(initial + k, intens);

        // The records: the 64 bytes fit in their 81, and only the length counts.
        _mm512_storeu_si512(record + 1, a);
        record[0] = static_cast<unsigned char>(LineText);
        _mm512_storeu_si512(record + RecordSize + 1, b);
        record[RecordSize] = static_cast<unsigned char>(LineText);
    }
    return k;
}

// A single line: the pair steps, on the line and a copy of it.
template <bool WithInitial>
QVIX_VECTOR_TARGET bool readOne(const unsigned char* p, const Out& out) {
    std::array<unsigned char, LineBytes + Window> two{};
    std::memcpy(two.data(), p, LineBytes);
    std::memcpy(two.data() + LineBytes, p, LineBytes);
    double waves[2], intens[2], initials[2];
    unsigned char records[2 * RecordSize];
    if (runPairs<WithInitial>(two.data(), 2, {waves, intens, initials, records}) != 2) return false;
    out.wave[0] = waves[0];
    out.inten[0] = intens[0];
    if constexpr (WithInitial) out.initial[0] = initials[0];
    std::memcpy(out.records, records, 1 + LineText);
    return true;
}

template <bool WithInitial>
QVIX_VECTOR_TARGET std::size_t run(const unsigned char* p, std::size_t count, const Out& out) {
    std::size_t k = runPairs<WithInitial>(p, count & ~std::size_t(1), out);
    // A pair it stopped at may still begin with a good line, and an odd count leaves one.
    if (k < count && readOne<WithInitial>(p + k * LineBytes, {out.wave + k, out.inten + k,
                                                              WithInitial ? out.initial + k : nullptr,
                                                              out.records + k * RecordSize}))
        ++k;
    return k;
}

}  // namespace

bool available() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vbmi");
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
