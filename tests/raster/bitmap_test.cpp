#include "raster/bitmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_drive.h"
#include "support/shared_testdata.h"

namespace qvix {
namespace {

const std::string kSuite = QVIX_TESTDATA "/bmpsuite/";
const std::string kInvalid = "Bitmap image is not valid";
const std::string kShort = "Stream read error";

std::string readSuite(const std::string& name) {
    std::ifstream in(kSuite + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

std::uint32_t get32(const std::string& f, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(f[off + std::size_t(i)]);
    return v;
}
void poke32(std::string& f, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[off + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void poke16(std::string& f, std::size_t off, std::uint16_t v) {
    f[off] = char(v & 0xFF);
    f[off + 1] = char(v >> 8);
}

// A BMP file with a 40-byte header, built in code.
struct BmpSpec {
    int bits = 8;
    std::int32_t w = 4, h = 2;
    int colours = -1;                  // colour-table entries; -1: all an indexed depth can use
    std::vector<std::uint32_t> masks{};  // 3 or 4: BI_BITFIELDS / BI_ALPHABITFIELDS masks after the header
    std::uint32_t compression = 0;     // taken from the masks when they are given
    std::string pixels{};              // pixel data; empty: zero rows of the right length
};

std::string makeBmp(const BmpSpec& s) {
    const int colours = s.colours >= 0 ? s.colours : (s.bits <= 8 ? 1 << s.bits : 0);
    const std::size_t stride = (std::size_t(s.w) * std::size_t(s.bits) + 31) / 32 * 4;
    const std::string pixels = s.pixels.empty() ? std::string(stride * std::size_t(s.h < 0 ? -s.h : s.h), '\0') : s.pixels;
    const std::size_t off = 54 + 4 * s.masks.size() + 4 * std::size_t(colours);
    std::string f(off + pixels.size(), '\0');
    f[0] = 'B', f[1] = 'M';
    poke32(f, 2, std::uint32_t(f.size()));
    poke32(f, 10, std::uint32_t(off));
    poke32(f, 14, 40);
    poke32(f, 18, std::uint32_t(s.w));
    poke32(f, 22, std::uint32_t(s.h));
    poke16(f, 26, 1);
    poke16(f, 28, std::uint16_t(s.bits));
    poke32(f, 30, s.masks.empty() ? s.compression : (s.masks.size() == 4 ? 6 : 3));
    poke32(f, 34, std::uint32_t(pixels.size()));
    poke32(f, 46, std::uint32_t(colours));
    for (std::size_t i = 0; i < s.masks.size(); ++i) poke32(f, 54 + 4 * i, s.masks[i]);
    for (int i = 0; i < colours; ++i) {
        const std::size_t e = 54 + 4 * s.masks.size() + 4 * std::size_t(i);
        f[e] = char(i), f[e + 1] = char(255 - i), f[e + 2] = char(i * 7);
    }
    f.replace(off, pixels.size(), pixels);
    return f;
}

// Decodes from a buffer of exactly the file's size, so that a read past its end
// is caught by the address sanitizer; gives the error message or "(no error)".
std::string decodeError(std::string_view bytes, Bitmap* out = nullptr) {
    const std::unique_ptr<char[]> buf(new char[bytes.empty() ? 1 : bytes.size()]);
    std::memcpy(buf.get(), bytes.data(), bytes.size());
    return test::errorOf([&] {
        Bitmap b = Bitmap::decode(std::string_view(buf.get(), bytes.size()));
        if (out) *out = std::move(b);
    });
}

// Everything a saved picture has to keep.
void expectSamePicture(const Bitmap& a, const Bitmap& b, const std::string& what) {
    ASSERT_EQ(a.width(), b.width()) << what;
    ASSERT_EQ(a.height(), b.height()) << what;
    ASSERT_EQ(a.bitCount(), b.bitCount()) << what;
    EXPECT_EQ(a.palette(), b.palette()) << what;
    EXPECT_EQ(a.redMask(), b.redMask()) << what;
    EXPECT_EQ(a.greenMask(), b.greenMask()) << what;
    EXPECT_EQ(a.blueMask(), b.blueMask()) << what;
    EXPECT_EQ(a.alphaMask(), b.alphaMask()) << what;
    int diffs = 0;
    for (std::int32_t y = 0; y < a.height(); ++y)
        for (std::int32_t x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && ++diffs <= 3)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") " << a.pixel(x, y) << " vs " << b.pixel(x, y);
    EXPECT_EQ(diffs, 0) << what;
}

// ---------------------------------------------------------------------------
// The BMP suite, file by file.
//
// Decisions on the questionable and bad files:
//   q/pal1p1, pal2, pal2color      load (a one-entry table; 2 bits per pixel is read and written back)
//   q/pal4rlecut, pal8rlecut,
//     pal4rletrns, pal8rletrns     load; pixels the stream skips are index 0
//   q/pal8offs                     load; the pixels start at bfOffBits
//   q/pal8os2-hs, -sz, sp,
//     pal8os2v2-16, -40sz, -sz, v2 load; bfSize and the reserved fields are not used
//   q/pal8oversizepal              load; only the 256 entries an 8-bit index can reach are kept
//   q/rgb16-231, rgb16-3103,
//     rgb32-111110, rgb32-7187,
//     rgb32-xbgr, rgb32h52         load with their masks
//   q/rgba16-*, rgba32-*,
//     rgba32abf, rgba32h56         load with their alpha mask (saved with a V5 header)
//   q/rgb16faketrns,
//     rgb32fakealpha               load; the unused bits are kept as they are
//   q/rgb24largepal, rgb24lprof    load; the unneeded table is kept, the profile link dropped
//   q/pal1huffmsb, rgb24rle24      refused (not valid): OS/2 Huffman 1D and RLE24 are not supported
//   q/rgb24jpeg, rgb24png          refused (not valid): embedded JPEG/PNG data
//   q/rgba64                       refused (not valid): 64 bits per pixel
//   b/baddens1, baddens2           refused (not valid): a density past 1,000,000 pixels per metre
//   b/pal8badindex                 refused (not valid): indices past the colour table
//   b/rgb16-880                    refused (not valid): a colour channel without bits
//   b/badfilesize, badbitssize     refused (not valid): a size field past the 256 MiB bound
//   b/reallybig                    refused (not valid): the pixels would pass the 256 MiB bound
//   b/badpalettesize               refused (not valid): the table would overlap the pixels
//   b/badrle*                      refused (not valid): a run or move leaves the picture
//   b/rletopdown                   refused (not valid): compressed rows must be bottom-up
//   b/badbitcount, badheadersize,
//     badplanes, badwidth          refused (not valid)
//   b/shortfile                    refused: "Stream read error"
//   x/ba-bm                        refused (not valid): a bitmap array, not a BMP file

enum class Outcome { Identical, Loads, Invalid, Short };

struct SuiteCase {
    const char* file;
    Outcome outcome;
    int w = 0, h = 0, bits = 0;
};

const SuiteCase kSuiteCases[] = {
    {"g/pal1.bmp", Outcome::Identical, 127, 64, 1},
    {"g/pal1bg.bmp", Outcome::Identical, 127, 64, 1},
    {"g/pal1wb.bmp", Outcome::Identical, 127, 64, 1},
    {"g/pal4.bmp", Outcome::Identical, 127, 64, 4},
    {"g/pal4gs.bmp", Outcome::Identical, 127, 64, 4},
    {"g/pal4rle.bmp", Outcome::Loads, 127, 64, 4},
    {"g/pal8-0.bmp", Outcome::Loads, 127, 64, 8},
    {"g/pal8.bmp", Outcome::Identical, 127, 64, 8},
    {"g/pal8gs.bmp", Outcome::Identical, 127, 64, 8},
    {"g/pal8nonsquare.bmp", Outcome::Identical, 127, 32, 8},
    {"g/pal8os2.bmp", Outcome::Loads, 127, 64, 8},
    {"g/pal8rle.bmp", Outcome::Loads, 127, 64, 8},
    {"g/pal8topdown.bmp", Outcome::Loads, 127, 64, 8},
    {"g/pal8v4.bmp", Outcome::Loads, 127, 64, 8},
    {"g/pal8v5.bmp", Outcome::Loads, 127, 64, 8},
    {"g/pal8w124.bmp", Outcome::Identical, 124, 61, 8},
    {"g/pal8w125.bmp", Outcome::Identical, 125, 62, 8},
    {"g/pal8w126.bmp", Outcome::Identical, 126, 63, 8},
    {"g/rgb16-565.bmp", Outcome::Identical, 127, 64, 16},
    {"g/rgb16-565pal.bmp", Outcome::Identical, 127, 64, 16},
    {"g/rgb16.bmp", Outcome::Identical, 127, 64, 16},
    {"g/rgb16bfdef.bmp", Outcome::Identical, 127, 64, 16},
    {"g/rgb24.bmp", Outcome::Identical, 127, 64, 24},
    {"g/rgb24pal.bmp", Outcome::Identical, 127, 64, 24},
    {"g/rgb32.bmp", Outcome::Identical, 127, 64, 32},
    {"g/rgb32bf.bmp", Outcome::Identical, 127, 64, 32},
    {"g/rgb32bfdef.bmp", Outcome::Identical, 127, 64, 32},

    {"q/pal1huffmsb.bmp", Outcome::Invalid},
    {"q/pal1p1.bmp", Outcome::Identical, 127, 64, 1},
    {"q/pal2.bmp", Outcome::Identical, 127, 64, 2},
    {"q/pal2color.bmp", Outcome::Identical, 127, 64, 2},
    {"q/pal4rlecut.bmp", Outcome::Loads, 127, 64, 4},
    {"q/pal4rletrns.bmp", Outcome::Loads, 127, 64, 4},
    {"q/pal8offs.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8os2-hs.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8os2-sz.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8os2sp.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8os2v2-16.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8os2v2-40sz.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8os2v2-sz.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8os2v2.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8oversizepal.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8rlecut.bmp", Outcome::Loads, 127, 64, 8},
    {"q/pal8rletrns.bmp", Outcome::Loads, 127, 64, 8},
    {"q/rgb16-231.bmp", Outcome::Identical, 127, 64, 16},
    {"q/rgb16-3103.bmp", Outcome::Identical, 127, 64, 16},
    {"q/rgb16faketrns.bmp", Outcome::Identical, 127, 64, 16},
    {"q/rgb24jpeg.bmp", Outcome::Invalid},
    {"q/rgb24largepal.bmp", Outcome::Identical, 127, 64, 24},
    {"q/rgb24lprof.bmp", Outcome::Loads, 127, 64, 24},
    {"q/rgb24png.bmp", Outcome::Invalid},
    {"q/rgb24rle24.bmp", Outcome::Invalid},
    {"q/rgb32-111110.bmp", Outcome::Identical, 127, 64, 32},
    {"q/rgb32-7187.bmp", Outcome::Identical, 127, 64, 32},
    {"q/rgb32-xbgr.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgb32fakealpha.bmp", Outcome::Identical, 127, 64, 32},
    {"q/rgb32h52.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba16-1924.bmp", Outcome::Loads, 127, 64, 16},
    {"q/rgba16-4444.bmp", Outcome::Loads, 127, 64, 16},
    {"q/rgba16-5551.bmp", Outcome::Loads, 127, 64, 16},
    {"q/rgba32-1.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba32-1010102.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba32-2.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba32-61754.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba32-81284.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba32abf.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba32h56.bmp", Outcome::Loads, 127, 64, 32},
    {"q/rgba64.bmp", Outcome::Invalid},

    {"b/badbitcount.bmp", Outcome::Invalid},
    {"b/badbitssize.bmp", Outcome::Invalid},
    {"b/baddens1.bmp", Outcome::Invalid},
    {"b/baddens2.bmp", Outcome::Invalid},
    {"b/badfilesize.bmp", Outcome::Invalid},
    {"b/badheadersize.bmp", Outcome::Invalid},
    {"b/badpalettesize.bmp", Outcome::Invalid},
    {"b/badplanes.bmp", Outcome::Invalid},
    {"b/badrle.bmp", Outcome::Invalid},
    {"b/badrle4.bmp", Outcome::Invalid},
    {"b/badrle4bis.bmp", Outcome::Invalid},
    {"b/badrle4ter.bmp", Outcome::Invalid},
    {"b/badrlebis.bmp", Outcome::Invalid},
    {"b/badrleter.bmp", Outcome::Invalid},
    {"b/badwidth.bmp", Outcome::Invalid},
    {"b/pal8badindex.bmp", Outcome::Invalid},
    {"b/reallybig.bmp", Outcome::Invalid},
    {"b/rgb16-880.bmp", Outcome::Invalid},
    {"b/rletopdown.bmp", Outcome::Invalid},
    {"b/shortfile.bmp", Outcome::Short},

    {"x/ba-bm.bmp", Outcome::Invalid},
};

TEST(BitmapSuite, eachFileLoadsOrFailsAsDecided) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    for (const SuiteCase& c : kSuiteCases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = readSuite(c.file);
        switch (c.outcome) {
        case Outcome::Invalid: EXPECT_EQ(decodeError(bytes), kInvalid); break;
        case Outcome::Short: EXPECT_EQ(decodeError(bytes), kShort); break;
        case Outcome::Loads:
        case Outcome::Identical: {
            Bitmap b;
            ASSERT_EQ(decodeError(bytes, &b), "(no error)");
            EXPECT_EQ(b.width(), c.w);
            EXPECT_EQ(b.height(), c.h);
            EXPECT_EQ(b.bitCount(), c.bits);
        }
        }
    }
}

TEST(BitmapSuite, saveThenReload_keepsFormatAndEveryPixel) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    for (const SuiteCase& c : kSuiteCases) {
        if (c.outcome != Outcome::Loads && c.outcome != Outcome::Identical) continue;
        SCOPED_TRACE(c.file);
        const std::string bytes = readSuite(c.file);
        const Bitmap b = Bitmap::decode(bytes);
        const std::string saved = b.encode();
        expectSamePicture(b, Bitmap::decode(saved), c.file);
        // A plain 40-byte file is written back byte for byte.
        if (c.outcome == Outcome::Identical) {
            EXPECT_TRUE(saved == bytes);
        }
        // Pixels per metre are carried over from the Windows headers.
        if (get32(bytes, 14) >= 40) {
            EXPECT_EQ(saved.substr(38, 8), bytes.substr(38, 8));
        }
    }
}

// Size plus far-corner pixels catch row order and stride faults. The values were
// read from the files' bytes by hand.
TEST(BitmapSuite, cornerPixelsHaveTheStoredColours) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    struct Corner {
        const char* file;
        Rgb topLeft, bottomRight;
        std::uint32_t rawBottomRight;
    };
    const Corner cases[] = {
        {"g/pal1wb.bmp", {255, 255, 255}, {0, 0, 0}, 1},
        {"g/pal4rle.bmp", {255, 0, 0}, {0, 0, 0}, 0},
        {"g/pal8topdown.bmp", {255, 0, 0}, {0x66, 0x55, 0x66}, 98},
        {"g/pal8os2.bmp", {255, 0, 0}, {0x66, 0x55, 0x66}, 98},
        {"q/pal8offs.bmp", {255, 0, 0}, {0x66, 0x55, 0x66}, 98},
        {"g/rgb16-565.bmp", {255, 0, 0}, {99, 97, 123}, 0x630F},
        {"g/rgb24.bmp", {255, 0, 0}, {0x60, 0x60, 0x7E}, 0x60607E},
        {"g/rgb32bf.bmp", {255, 0, 0}, {0x60, 0x60, 0x7E}, 0x607E0600},
    };
    for (const Corner& c : cases) {
        SCOPED_TRACE(c.file);
        const Bitmap b = Bitmap::decode(readSuite(c.file));
        EXPECT_EQ(b.color(0, 0), c.topLeft);
        EXPECT_EQ(b.color(b.width() - 1, b.height() - 1), c.bottomRight);
        EXPECT_EQ(b.pixel(b.width() - 1, b.height() - 1), c.rawBottomRight);
    }
}

// The suite stores one picture in many layouts: each must give the same colours
// at every pixel as the plain file.
TEST(BitmapSuite, otherLayoutsOfOnePictureDecodeToTheSameColours) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    const std::pair<const char*, std::vector<const char*>> families[] = {
        {"g/pal4.bmp", {"g/pal4rle.bmp"}},
        {"g/pal8.bmp",
         {"g/pal8-0.bmp", "g/pal8os2.bmp", "g/pal8rle.bmp", "g/pal8topdown.bmp", "g/pal8v4.bmp", "g/pal8v5.bmp",
          "q/pal8offs.bmp", "q/pal8os2sp.bmp", "q/pal8os2v2-16.bmp", "q/pal8os2v2.bmp", "q/pal8oversizepal.bmp"}},
        {"g/rgb24.bmp",
         {"g/rgb32.bmp", "g/rgb32bf.bmp", "g/rgb32bfdef.bmp", "q/rgb32h52.bmp", "q/rgb32-xbgr.bmp", "q/rgb32fakealpha.bmp",
          "q/rgb24largepal.bmp", "q/rgb24lprof.bmp"}},
    };
    for (const auto& [plainFile, others] : families) {
        const Bitmap plain = Bitmap::decode(readSuite(plainFile));
        for (const char* file : others) {
            const Bitmap b = Bitmap::decode(readSuite(file));
            ASSERT_EQ(b.width(), plain.width()) << file;
            ASSERT_EQ(b.height(), plain.height()) << file;
            int diffs = 0;
            for (std::int32_t y = 0; y < b.height(); ++y)
                for (std::int32_t x = 0; x < b.width(); ++x)
                    if (!(b.color(x, y) == plain.color(x, y)) && ++diffs == 1)
                        ADD_FAILURE() << file << ": first difference at (" << x << ", " << y << ")";
            EXPECT_EQ(diffs, 0) << file;
        }
    }
}

TEST(BitmapSuite, undefinedRlePixelsAreIndexZero) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    // The stream moves over the picture's lower left corner with a delta.
    const Bitmap b = Bitmap::decode(readSuite("q/pal8rletrns.bmp"));
    const Bitmap plain = Bitmap::decode(readSuite("g/pal8.bmp"));
    int zeros = 0;
    for (std::int32_t y = 0; y < b.height(); ++y)
        for (std::int32_t x = 0; x < b.width(); ++x) {
            if (b.pixel(x, y) == 0) ++zeros;
            else EXPECT_EQ(b.color(x, y), plain.color(x, y));
        }
    EXPECT_GT(zeros, 0);
}

// Every cut of a good file fails cleanly: at every length through the headers
// and colour table, then at steps through the pixels and at every length near
// the end. An RLE stream cut after its last pixel (in the closing end-of-line
// and end-of-bitmap codes) still gives the whole picture; nothing else loads.
TEST(BitmapSuite, truncatedFilesGiveStreamReadError) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    const char* files[] = {
        "g/pal1.bmp",    "g/pal4rle.bmp",   "g/pal8rle.bmp", "g/pal8os2.bmp",      "g/pal8v5.bmp",
        "g/rgb16-565.bmp", "g/rgb24.bmp", "q/rgba32abf.bmp", "q/pal8os2v2-16.bmp",
    };
    for (const char* file : files) {
        const std::string bytes = readSuite(file);
        const Bitmap whole = Bitmap::decode(bytes);
        const std::size_t pixelsAt = get32(bytes, 10);
        int loaded = 0;
        for (std::size_t n = 0; n < bytes.size(); n += (n < pixelsAt + 64 || n + 300 > bytes.size()) ? 1 : 29) {
            Bitmap b;
            const std::string err = decodeError(std::string_view(bytes).substr(0, n), &b);
            if (err == "(no error)" && n + 4 >= bytes.size()) {
                expectSamePicture(b, whole, file);
                ++loaded;
            } else if (err != kShort) {
                ADD_FAILURE() << file << " cut at " << n << ": " << err;
                break;
            }
        }
        EXPECT_LE(loaded, 4) << file;
    }
}

// ---------------------------------------------------------------------------
// Round trips of pictures made in code.

struct Format {
    const char* name;
    std::function<Bitmap(std::int32_t, std::int32_t)> make;
    std::uint32_t rawMask;
};

TEST(BitmapRoundTrip, awkwardSizesAtEveryDepthComeBackUnchanged) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {1, 1}, {1, 7}, {7, 1}, {11, 13}, {31, 2}, {33, 3}, {2, 5}, {3, 3}, {5, 4}, {6, 2}, {9, 9}, {15, 1}, {17, 2}, {64, 3},
        {97, 3}, {800, 2},
    };
    const Format formats[] = {
        {"1 bit", [](std::int32_t w, std::int32_t h) { return Bitmap::make(w, h, 1); }, 0x1},
        {"2 bits", [](std::int32_t w, std::int32_t h) { return Bitmap::decode(makeBmp({.bits = 2, .w = w, .h = h})); }, 0x3},
        {"4 bits, short table", [](std::int32_t w, std::int32_t h) { return Bitmap::make(w, h, 4, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}); }, 0xF},
        {"8 bits", [](std::int32_t w, std::int32_t h) { return Bitmap::make(w, h, 8); }, 0xFF},
        {"16 bits", [](std::int32_t w, std::int32_t h) { return Bitmap::make(w, h, 16); }, 0xFFFF},
        {"16 bits 5-6-5",
         [](std::int32_t w, std::int32_t h) {
             return Bitmap::decode(makeBmp({.bits = 16, .w = w, .h = h, .masks = {0xF800, 0x07E0, 0x001F}}));
         },
         0xFFFF},
        {"24 bits", [](std::int32_t w, std::int32_t h) { return Bitmap::make(w, h, 24); }, 0xFFFFFF},
        {"32 bits", [](std::int32_t w, std::int32_t h) { return Bitmap::make(w, h, 32); }, 0xFFFFFFFF},
        {"32 bits with alpha",
         [](std::int32_t w, std::int32_t h) {
             return Bitmap::decode(makeBmp({.bits = 32, .w = w, .h = h, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}));
         },
         0xFFFFFFFF},
    };
    std::mt19937 rng(20240611);
    for (const Format& f : formats) {
        for (const auto& [w, h] : sizes) {
            Bitmap b = f.make(w, h);
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x) {
                    std::uint32_t v = std::uint32_t(rng()) & f.rawMask;
                    if (b.bitCount() <= 8) v %= std::uint32_t(b.palette().size());  // only indices the table names
                    b.setPixel(x, y, v);
                }
            const std::string bytes = b.encode();
            const std::size_t stride = (std::size_t(w) * std::size_t(b.bitCount()) + 31) / 32 * 4;
            EXPECT_EQ(bytes.size(), get32(bytes, 10) + stride * std::size_t(h)) << f.name;
            EXPECT_EQ(get32(bytes, 2), bytes.size()) << f.name;
            EXPECT_EQ(get32(bytes, 34), stride * std::size_t(h)) << f.name;
            // Row padding stays zero.
            const std::size_t used = (std::size_t(w) * std::size_t(b.bitCount()) + 7) / 8;
            for (std::size_t r = 0; r < std::size_t(h); ++r)
                for (std::size_t i = used; i < stride; ++i)
                    ASSERT_EQ(bytes[get32(bytes, 10) + r * stride + i], '\0') << f.name << " " << w << "x" << h;
            expectSamePicture(b, Bitmap::decode(bytes), std::string(f.name) + " " + std::to_string(w) + "x" + std::to_string(h));
        }
    }
}

TEST(BitmapEncode, writesBottomUpRowsPaddedToFourBytes) {
    Bitmap b = Bitmap::make(3, 2, 24);
    b.setPixel(0, 0, 0x112233);  // top row
    b.setPixel(2, 1, 0xA0B0C0);  // bottom row, last pixel
    const std::string f = b.encode();
    ASSERT_EQ(f.size(), 54u + 2 * 12);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(get32(f, 2), 78u);
    EXPECT_EQ(get32(f, 10), 54u);
    EXPECT_EQ(get32(f, 14), 40u);
    EXPECT_EQ(get32(f, 18), 3u);
    EXPECT_EQ(get32(f, 22), 2u);
    EXPECT_EQ(get32(f, 26), 1u | (24u << 16));  // planes, bit count
    EXPECT_EQ(get32(f, 30), 0u);                // BI_RGB
    EXPECT_EQ(get32(f, 46), 0u);                // no colour table
    const std::string bottom("\0\0\0\0\0\0\xC0\xB0\xA0\0\0\0", 12), top("\x33\x22\x11\0\0\0\0\0\0\0\0\0", 12);
    EXPECT_EQ(f.substr(54, 12), bottom);
    EXPECT_EQ(f.substr(66, 12), top);
}

// A span fill leaves a picture, its saved bytes and its change record
// exactly as the same pixels set one by one, at every depth and alignment.
TEST(BitmapChanges, SpanFillIsPixelByPixelFill) {
    std::mt19937 rng(7);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
        for (std::int32_t w : {1, 2, 3, 7, 33, 100}) {
            Bitmap spans = Bitmap::make(w, 3, bits), pixels = Bitmap::make(w, 3, bits);
            spans.clearChanges();
            pixels.clearChanges();
            for (int n = 0; n < 6; ++n) {
                const auto y = std::int32_t(rng() % 3), x0 = std::int32_t(rng() % (w + 1)),
                           x1 = std::int32_t(rng() % (w + 1));
                // Bits past the depth are dropped either way.
                const std::uint32_t v = std::uint32_t(rng()) | (bits < 32 ? ~mask : 0u);
                spans.fillSpan(y, x0, x1, v);
                for (std::int32_t x = x0; x < x1; ++x) pixels.setPixel(x, y, v);
            }
            ASSERT_EQ(spans.encode(), pixels.encode()) << w;
            for (std::int32_t y = 0; y < 3; ++y) {
                const bool none = pixels.changed(y).lo >= pixels.changed(y).hi;
                EXPECT_EQ(spans.changed(y).lo >= spans.changed(y).hi, none) << w;
                if (!none) {
                    EXPECT_EQ(spans.changed(y).lo, pixels.changed(y).lo) << w;
                    EXPECT_EQ(spans.changed(y).hi, pixels.changed(y).hi) << w;
                }
            }
        }
    }
}

// A reload records as changed exactly the columns whose pixels differ, row by
// row, at every depth; a reload of another format, or a copy, is another picture.
TEST(BitmapChanges, ReloadRecordsTheColumnsThatDiffer) {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        Bitmap b = Bitmap::make(21, 3, bits);
        b.clearChanges();
        Bitmap fresh = Bitmap::decode(b.encode());
        fresh.setPixel(3, 0, 1);
        fresh.setPixel(17, 0, 1);
        fresh.setPixel(20, 2, 1);
        const std::uint64_t identity = b.identity();
        b.replaceWith(std::move(fresh));
        EXPECT_EQ(b.identity(), identity);
        EXPECT_EQ(b.pixel(17, 0), 1u);
        // Bytes are compared, so a span may start a few pixels early within the
        // first differing byte, but it always covers the change and stays in the row.
        const ChangedSpan r0 = b.changed(0), r1 = b.changed(1), r2 = b.changed(2);
        EXPECT_LE(r0.lo, 3);
        EXPECT_GT(r0.lo, 3 - 8);
        EXPECT_GE(r0.hi, 18);
        EXPECT_LE(r0.hi, 21);
        EXPECT_GE(r1.lo, r1.hi);
        EXPECT_LE(r2.lo, 20);
        EXPECT_EQ(r2.hi, 21);
        b.clearChanges();
        EXPECT_GE(b.changed(0).lo, b.changed(0).hi);
    }
    Bitmap b = Bitmap::make(4, 4, 8);
    const std::uint64_t identity = b.identity();
    b.replaceWith(Bitmap::make(4, 4, 24));
    EXPECT_NE(b.identity(), identity);
    EXPECT_EQ(b.bitCount(), 24);
    const Bitmap copy = b;
    EXPECT_NE(copy.identity(), b.identity());
}

// Whatever a file leaves in its row padding and after the last pixel of a row
// is not a pixel: it reads as nothing and saves as zero.
TEST(BitmapEncode, clearsPaddingAndSpareBitsTheFileLeftSet) {
    struct Case {
        int bits;
        std::int32_t w;
        std::string row;  // one stored row, every byte set
        std::string saved;
    };
    const Case cases[] = {
        {1, 9, std::string("\xFF\xFF\xFF\xFF", 4), std::string("\xFF\x80\0\0", 4)},
        {4, 3, std::string("\x12\x3F\xFF\xFF", 4), std::string("\x12\x30\0\0", 4)},
        {8, 2, std::string("\x01\x02\xFF\xFF", 4), std::string("\x01\x02\0\0", 4)},
        {24, 1, std::string("\x01\x02\x03\xFF", 4), std::string("\x01\x02\x03\0", 4)},
        {16, 1, std::string("\x01\x02\xFF\xFF", 4), std::string("\x01\x02\0\0", 4)},
    };
    for (const Case& c : cases) {
        const Bitmap b = Bitmap::decode(makeBmp({.bits = c.bits, .w = c.w, .h = 1, .pixels = c.row}));
        const std::string f = b.encode();
        EXPECT_EQ(f.substr(get32(f, 10)), c.saved) << c.bits << " bits";
        EXPECT_EQ(b.pixel(c.w - 1, 0), Bitmap::decode(f).pixel(c.w - 1, 0)) << c.bits << " bits";
    }
}

TEST(BitmapEncode, packsSubBytePixelsLeftmostInTheHighBits) {
    Bitmap b = Bitmap::make(9, 1, 1, {{0, 0, 0}, {255, 255, 255}});
    b.setPixel(0, 0, 1);
    b.setPixel(8, 0, 1);
    const std::string f = b.encode();
    EXPECT_EQ(get32(f, 46), 2u);
    EXPECT_EQ(f.substr(54, 8), std::string("\0\0\0\0\xFF\xFF\xFF\0", 8));
    EXPECT_EQ(f.substr(62), std::string("\x80\x80\0\0", 4));
}

TEST(BitmapEncode, masksGoAfterTheHeaderOrIntoAV5HeaderWithAlpha) {
    const std::string rgb = Bitmap::decode(makeBmp({.bits = 16, .w = 1, .h = 1, .masks = {0xF800, 0x07E0, 0x001F}})).encode();
    EXPECT_EQ(get32(rgb, 14), 40u);
    EXPECT_EQ(get32(rgb, 30), 3u);  // BI_BITFIELDS
    EXPECT_EQ(get32(rgb, 54), 0xF800u);
    EXPECT_EQ(get32(rgb, 62), 0x001Fu);
    EXPECT_EQ(get32(rgb, 10), 66u);

    const std::string argb =
        Bitmap::decode(makeBmp({.bits = 32, .w = 1, .h = 1, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}})).encode();
    EXPECT_EQ(get32(argb, 14), 124u);
    EXPECT_EQ(get32(argb, 30), 3u);
    EXPECT_EQ(get32(argb, 66), 0xFF000000u);
    EXPECT_EQ(get32(argb, 10), 138u);

    // Without masks in the file, the default formats are written as BI_RGB.
    EXPECT_EQ(get32(Bitmap::make(1, 1, 16).encode(), 30), 0u);
}

TEST(BitmapEncode, osTwoPictureIsSavedWithAWindowsHeaderAndTheSameTable) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    const Bitmap os2 = Bitmap::decode(readSuite("q/pal8os2sp.bmp"));
    const std::string f = os2.encode();
    EXPECT_EQ(get32(f, 14), 40u);
    EXPECT_EQ(get32(f, 46), 252u);
    EXPECT_EQ(get32(f, 10), 54u + 4 * 252);
}

// ---------------------------------------------------------------------------
// Hostile headers, each refused for its own reason.

TEST(BitmapDecode, refusesBrokenHeaders) {
    struct Case {
        const char* name;
        std::function<std::string()> file;
        std::string message;
    };
    auto edit = [](BmpSpec spec, std::function<void(std::string&)> change) {
        return [spec, change] {
            std::string f = makeBmp(spec);
            change(f);
            return f;
        };
    };
    const BmpSpec pal8{}, rgb16{.bits = 16}, rgb24{.bits = 24};
    const Case cases[] = {
        {"empty file", [] { return std::string(); }, kShort},
        {"signature BA", edit(pal8, [](std::string& f) { f[1] = 'A'; }), kInvalid},
        {"cut inside the file header", [] { return makeBmp({}).substr(0, 12); }, kShort},
        {"cut inside the info header", [] { return makeBmp({}).substr(0, 40); }, kShort},
        {"header size 66", edit(pal8, [](std::string& f) { poke32(f, 14, 66); }), kInvalid},
        {"header size 0", edit(pal8, [](std::string& f) { poke32(f, 14, 0); }), kInvalid},
        {"negative width", edit(pal8, [](std::string& f) { poke32(f, 18, std::uint32_t(-4)); }), kInvalid},
        {"height INT32_MIN", edit(pal8, [](std::string& f) { poke32(f, 22, 0x80000000u); }), kInvalid},
        {"planes 0", edit(pal8, [](std::string& f) { poke16(f, 26, 0); }), kInvalid},
        {"planes 2", edit(pal8, [](std::string& f) { poke16(f, 26, 2); }), kInvalid},
        {"bit count 0", edit(rgb24, [](std::string& f) { poke16(f, 28, 0); }), kInvalid},
        {"bit count 3", edit(pal8, [](std::string& f) { poke16(f, 28, 3); }), kInvalid},
        {"bit count 64", edit(rgb24, [](std::string& f) { poke16(f, 28, 64); }), kInvalid},
        {"JPEG data", edit(rgb24, [](std::string& f) { poke32(f, 30, 4); }), kInvalid},
        {"unknown compression", edit(rgb24, [](std::string& f) { poke32(f, 30, 99); }), kInvalid},
        {"RLE8 at 4 bits", [] { return makeBmp({.bits = 4, .compression = 1}); }, kInvalid},
        {"RLE4 at 8 bits", [] { return makeBmp({.compression = 2}); }, kInvalid},
        {"bit fields at 24 bits", [] { return makeBmp({.bits = 24, .masks = {0xFF0000, 0xFF00, 0xFF}}); }, kInvalid},
        {"mask with a gap", [] { return makeBmp({.bits = 16, .masks = {0xF00F, 0x07E0, 0x0010}}); }, kInvalid},
        {"mask past 16 bits", [] { return makeBmp({.bits = 16, .masks = {0x1F0000, 0x07E0, 0x001F}}); }, kInvalid},
        {"overlapping masks", [] { return makeBmp({.bits = 16, .masks = {0xF800, 0x0FE0, 0x001F}}); }, kInvalid},
        {"alpha overlapping a colour", [] { return makeBmp({.bits = 32, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF}}); }, kInvalid},
        {"cut inside the masks", [] { return makeBmp({.bits = 16, .masks = {0xF800, 0x07E0, 0x001F}}).substr(0, 60); }, kShort},
        {"pixels past the bound", edit(rgb24, [](std::string& f) { poke32(f, 18, 20000), poke32(f, 22, 20000); }), kInvalid},
        {"pixels at the bound, data missing", edit(rgb24, [](std::string& f) { poke32(f, 18, 8192), poke32(f, 22, 8192); }), kShort},
        {"bfSize past the bound", edit(pal8, [](std::string& f) { poke32(f, 2, 0x7FFFFFFF); }), kInvalid},
        {"SizeImage past the bound", edit(pal8, [](std::string& f) { poke32(f, 34, 0xFFFFFFFF); }), kInvalid},
        {"table overlapping the pixels", edit(pal8, [](std::string& f) { poke32(f, 46, 257); }), kInvalid},
        {"huge colour count", edit(rgb16, [](std::string& f) { poke32(f, 46, 0xFFFFFFFF); }), kInvalid},
        {"pixels inside the headers", edit(rgb24, [](std::string& f) { poke32(f, 10, 20); }), kInvalid},
        {"pixels past the end", edit(rgb24, [](std::string& f) { poke32(f, 10, 5000); }), kShort},
        {"last row one byte short", [] { std::string f = makeBmp({.bits = 24}); f.pop_back(); return f; }, kShort},
        {"OS/2 indexed picture without a table",
         [] {
             std::string f(26 + 4, '\0');
             f[0] = 'B', f[1] = 'M';
             poke32(f, 10, 26);
             poke32(f, 14, 12);
             poke16(f, 18, 1), poke16(f, 20, 1), poke16(f, 22, 1), poke16(f, 24, 8);
             return f;
         },
         kInvalid},
        {"top-down RLE", [] { return makeBmp({.h = -2, .compression = 1, .pixels = std::string("\0\1", 2)}); }, kInvalid},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeError(c.file()), c.message) << c.name;
}

TEST(BitmapDecode, acceptsOddButHarmlessHeaders) {
    // A colour table shorter than the depth allows, and zero-sized pictures.
    const Bitmap shortTable = Bitmap::decode(makeBmp({.colours = 3, .pixels = std::string("\0\1\2\2\2\1\0\0", 8)}));
    EXPECT_EQ(shortTable.palette().size(), 3u);
    EXPECT_EQ(shortTable.pixel(3, 1), 2u);
    EXPECT_EQ(shortTable.color(1, 0), (Rgb{7, 254, 1}));
    // An index past the short table names no colour.
    EXPECT_EQ(test::errorOf([] { Bitmap::decode(makeBmp({.colours = 3, .pixels = std::string("\0\1\2\3\2\1\0\0", 8)})); }),
              "Bitmap image is not valid");

    // Wherever it stands, in either row order.
    for (const int bits : {8, 4}) {
        const std::int32_t w = 37, h = 3;
        const std::size_t stride = (std::size_t(w) * std::size_t(bits) + 31) / 32 * 4;
        for (const std::int32_t rows : {h, -h}) {
            for (std::int32_t at = 0; at < w * h; ++at) {
                std::string px(stride * std::size_t(h), '\0');
                const std::size_t byte = std::size_t(at / w) * stride + std::size_t(at % w) * std::size_t(bits) / 8;
                px[byte] = char(bits == 8 ? 3 : (at % w % 2 ? 0x03 : 0x30));
                EXPECT_EQ(decodeError(makeBmp({.bits = bits, .w = w, .h = rows, .colours = 3, .pixels = px})),
                          "Bitmap image is not valid")
                    << bits << " bits, pixel " << at;
                px[byte] = char(bits == 8 ? 2 : (at % w % 2 ? 0x02 : 0x20));
                Bitmap ok;
                ASSERT_EQ(decodeError(makeBmp({.bits = bits, .w = w, .h = rows, .colours = 3, .pixels = px}), &ok),
                          "(no error)");
                const std::int32_t y = rows < 0 ? at / w : h - 1 - at / w;
                EXPECT_EQ(ok.pixel(at % w, y), 2u) << bits << " bits, pixel " << at;
            }
        }
    }

    const Bitmap empty = Bitmap::decode(makeBmp({.bits = 24, .w = 0, .h = 5}));
    EXPECT_TRUE(empty.empty());
    expectSamePicture(Bitmap::decode(empty.encode()), empty, "0x5");

    // 16 and 32 bits without masks take the default formats.
    const Bitmap rgb16 = Bitmap::decode(makeBmp({.bits = 16, .w = 1, .h = 1, .pixels = std::string("\xE0\x03\0\0", 4)}));
    EXPECT_EQ(rgb16.redMask(), 0x7C00u);
    EXPECT_EQ(rgb16.color(0, 0), (Rgb{0, 255, 0}));
    const Bitmap rgb32 = Bitmap::decode(makeBmp({.bits = 32, .w = 1, .h = 1, .pixels = std::string("\x10\x20\x30\x40", 4)}));
    EXPECT_EQ(rgb32.pixel(0, 0), 0x40302010u);
    EXPECT_EQ(rgb32.color(0, 0), (Rgb{0x30, 0x20, 0x10}));
    EXPECT_EQ(rgb32.alphaMask(), 0u);
}

// ---------------------------------------------------------------------------
// RLE streams: a 4x2 picture at 8 bits unless told otherwise. Rows are listed
// top row first.

TEST(BitmapRle, decodesRunsDeltasAndEarlyEnds) {
    struct Case {
        const char* name;
        int bits;
        std::int32_t w;
        std::string stream;
        std::vector<std::uint32_t> pixels;  // top-down
    };
    using S = std::string;
    const Case cases[] = {
        {"runs and end of line", 8, 4, S("\2\5\2\6\0\0\4\7\0\1", 10), {7, 7, 7, 7, 5, 5, 6, 6}},
        {"absolute run padded to 16 bits", 8, 4, S("\0\3\1\2\3\0\1\4\0\0\0\1", 12), {0, 0, 0, 0, 1, 2, 3, 4}},
        {"delta and early end leave index 0", 8, 4, S("\2\5\0\2\1\1\1\7\0\1", 10), {0, 0, 0, 7, 5, 5, 0, 0}},
        {"end marker missing after the last row", 8, 4, S("\4\3\0\0\4\4", 6), {4, 4, 4, 4, 3, 3, 3, 3}},
        {"RLE4 runs alternate nibbles", 4, 4, S("\3\x12\0\0\0\4\x34\x50\0\1", 10), {3, 4, 5, 0, 1, 2, 1, 0}},
        {"RLE4 odd absolute run", 4, 4, S("\0\3\x9A\xB0\1\xC0\0\1", 8), {0, 0, 0, 0, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        const Bitmap b = Bitmap::decode(makeBmp({.bits = c.bits, .w = c.w, .h = 2, .compression = c.bits == 8 ? 1u : 2u, .pixels = c.stream}));
        std::vector<std::uint32_t> got;
        for (std::int32_t y = 0; y < 2; ++y)
            for (std::int32_t x = 0; x < c.w; ++x) got.push_back(b.pixel(x, y));
        EXPECT_EQ(got, c.pixels) << c.name;
        // Saved uncompressed at its own depth.
        const std::string saved = b.encode();
        EXPECT_EQ(get32(saved, 30), 0u) << c.name;
        expectSamePicture(Bitmap::decode(saved), b, c.name);
    }
}

TEST(BitmapRle, neverWritesOutsideThePicture) {
    struct Case {
        const char* name;
        int bits;
        std::string stream;
        std::string message;
    };
    using S = std::string;
    const Case cases[] = {
        {"run past the row end", 8, S("\5\1\0\1", 4), kInvalid},
        {"run continuing past the row end", 8, S("\3\1\2\1\0\1", 6), kInvalid},
        {"absolute run past the row end", 8, S("\0\5\1\2\3\4\5\0\0\1", 10), kInvalid},
        {"delta past the right edge", 8, S("\0\2\5\0\0\1", 6), kInvalid},
        {"delta past the top", 8, S("\0\2\0\3\0\1", 6), kInvalid},
        {"run after the last row", 8, S("\0\0\0\0\1\7\0\1", 8), kInvalid},
        {"RLE4 run past the row end", 4, S("\5\x11\0\1", 4), kInvalid},
        {"RLE4 absolute run past the row end", 4, S("\0\5\x12\x34\x50\0\0\1", 8), kInvalid},
        {"stream ends mid-picture", 8, S("\4\1", 2), kShort},
        {"absolute run cut short", 8, S("\0\4\1\2", 4), kShort},
        {"delta cut short", 8, S("\0\2\1", 3), kShort},
        {"no stream at all", 8, S("", 0), kShort},
    };
    for (const Case& c : cases) {
        std::string f = makeBmp({.bits = c.bits, .w = 4, .h = 2, .compression = c.bits == 8 ? 1u : 2u, .pixels = "x"});
        f.pop_back();
        f += c.stream;
        EXPECT_EQ(decodeError(f), c.message) << c.name;
    }
}

// Runs fill the picture index by index, so the colour table is checked after
// them; the last column of the last row written is where a scan stops short.
TEST(BitmapRle, refusesAnIndexPastAShortColourTable) {
    using S = std::string;
    const struct {
        const char* name;
        int bits;
        std::string stream;
        std::string message;
    } cases[] = {
        {"RLE8 indices within the table", 8, S("\4\2\0\0\4\1\0\1", 8), "(no error)"},
        {"RLE8 run past the table", 8, S("\3\2\1\3\0\0\4\1\0\1", 10), kInvalid},
        {"RLE8 absolute run past the table, last row", 8, S("\4\1\0\0\0\4\1\2\0\3\0\1", 12), kInvalid},
        {"RLE4 indices within the table", 4, S("\4\x12\0\0\0\4\x22\x21\0\1", 10), "(no error)"},
        {"RLE4 absolute run past the table, last column", 4, S("\4\x12\0\0\0\4\x22\x23\0\1", 10), kInvalid},
    };
    for (const auto& c : cases) {
        std::string f = makeBmp({.bits = c.bits, .w = 4, .h = 2, .colours = 3, .compression = c.bits == 8 ? 1u : 2u, .pixels = "x"});
        f.pop_back();
        f += c.stream;
        EXPECT_EQ(decodeError(f), c.message) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Load and save by the program's literal paths.

class BitmapFiles : public test::TempDrive {};

TEST_F(BitmapFiles, saveThenLoad_roundTripReplacingTheOldFile) {
    // The saved file is the encoded picture, whichever head it has.
    Bitmap pictures[] = {
        Bitmap::make(5, 3, 8),
        Bitmap::make(5, 3, 24),
        Bitmap::decode(makeBmp({.bits = 32, .w = 3, .h = 2, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}})),
        Bitmap::make(0, 4, 24),
    };
    for (Bitmap& b : pictures) {
        SCOPED_TRACE(b.bitCount());
        put("QVIX/initialBMPX.bmp", "old bytes");
        if (!b.empty()) b.setPixel(b.width() - 1, b.height() - 1, 200);
        b.save("C:\\QVIX\\initialBMPX.bmp");
        EXPECT_EQ(get("QVIX/initialBMPX.bmp"), b.encode());
        expectSamePicture(Bitmap::load("C:\\QVIX\\initialBMPX.bmp"), b, "reloaded");
    }
}

// A bottom-up file's rows are read to their places a batch of rows a call
// (IOV_MAX); a picture of more rows than one batch comes back row for row.
TEST_F(BitmapFiles, aPictureTallerThanOneReadComesBackRowForRow) {
    Bitmap b = Bitmap::make(3, 2500, 24);
    for (std::int32_t y = 0; y < b.height(); ++y) b.setPixel(1, y, std::uint32_t(y) * 2654435761u);
    b.save("C:\\QVIX\\initialBMPX.bmp");
    EXPECT_EQ(get("QVIX/initialBMPX.bmp"), b.encode());
    expectSamePicture(Bitmap::load("C:\\QVIX\\initialBMPX.bmp"), b, "reloaded");
}

// Loading reads a file in parts (headers, then rows straight into the picture);
// over every file of the suite, and every file cut short at a few places, it
// comes to what decoding the same bytes in memory does.
TEST_F(BitmapFiles, loadAgreesWithDecodingTheSameBytes) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    auto outcome = [](const std::function<Bitmap()>& read, Bitmap& into) {
        try {
            into = read();
            return std::string("ok");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    auto check = [&](const std::string& whole, const std::string& name) {
        for (std::size_t cut : {whole.size(), whole.size() - 1, whole.size() / 2, std::size_t(60), std::size_t(20)}) {
            if (cut > whole.size()) continue;
            const std::string bytes = whole.substr(0, cut);
            const std::string what = name + " cut at " + std::to_string(cut);
            put("QVIX/initialBMP.bmp", bytes);
            Bitmap decoded, loaded;
            const std::string d = outcome([&] { return Bitmap::decode(bytes); }, decoded);
            const std::string l = outcome([] { return Bitmap::load("C:\\QVIX\\initialBMP.bmp"); }, loaded);
            ASSERT_EQ(l, d) << what;
            if (d == "ok") {
                expectSamePicture(loaded, decoded, what);
                EXPECT_EQ(loaded.encode(), decoded.encode()) << what;
            }
        }
    };
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSuite)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bmp") continue;
        ++files;
        check(readSuite(std::filesystem::relative(entry.path(), kSuite).string()), entry.path().filename().string());
    }
    // A colour table of a 24-bit picture may run far past the first kilobytes.
    std::string rows(2 * 12, '\0');
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = char(i * 37);
    check(makeBmp({.bits = 24, .w = 3, .h = 2, .colours = 3000, .pixels = rows}), "24 bits, 3000 table entries");
    // More rows than one read call takes parts.
    std::string tall(2500 * 4, '\0');
    for (std::size_t i = 0; i < tall.size(); ++i) tall[i] = char(i % 7 == 0 ? i / 7 : 0);
    check(makeBmp({.bits = 8, .w = 3, .h = 2500, .pixels = tall}), "8 bits, 2500 rows");
    EXPECT_GT(files, 80);
}

// A reload into a picture of the same format (rows compared a block at a
// time) comes to what a fresh load gives, records every pixel that changed,
// and leaves the picture as it was when the file turns out cut short.
TEST_F(BitmapFiles, reloadComesToTheLoadedPictureAndChangesNothingOnAFailure) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    std::mt19937 rng(5);
    auto check = [&](const std::string& whole, const std::string& what) {
        Bitmap want;
        try {
            want = Bitmap::decode(whole);
        } catch (const std::exception&) {
            return;
        }
        if (want.empty()) return;
        put("QVIX/initialBMPX.bmp", whole);
        Bitmap cur = want;
        const std::uint32_t depthMask = want.bitCount() >= 32 ? 0xFFFFFFFFu : (1u << want.bitCount()) - 1u;
        for (int k = 0; k < 8; ++k) {
            const auto x = std::int32_t(rng() % std::uint32_t(want.width()));
            const auto y = std::int32_t(rng() % std::uint32_t(want.height()));
            cur.setPixel(x, y, (cur.pixel(x, y) ^ std::uint32_t(rng())) & depthMask);
        }
        const Bitmap before = cur;
        cur.clearChanges();
        cur.reload("C:\\QVIX\\initialBMPX.bmp");
        expectSamePicture(cur, want, what);
        EXPECT_EQ(cur.encode(), want.encode()) << what;
        for (std::int32_t y = 0; y < want.height(); ++y)
            for (std::int32_t x = 0; x < want.width(); ++x)
                if (before.pixel(x, y) != want.pixel(x, y)) {
                    ASSERT_LE(cur.changed(y).lo, x) << what << " " << x << "," << y;
                    ASSERT_GT(cur.changed(y).hi, x) << what << " " << x << "," << y;
                }
        put("QVIX/initialBMPX.bmp", whole.substr(0, whole.size() - 1));
        Bitmap kept = before;
        const std::string loadError = test::errorOf([] { Bitmap::load("C:\\QVIX\\initialBMPX.bmp"); });
        EXPECT_EQ(test::errorOf([&] { kept.reload("C:\\QVIX\\initialBMPX.bmp"); }), loadError) << what;
        if (loadError != "(no error)") expectSamePicture(kept, before, what + " cut short");
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSuite)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bmp") continue;
        check(readSuite(std::filesystem::relative(entry.path(), kSuite).string()), entry.path().filename().string());
    }
    // More rows than one block holds, with padding the file leaves set.
    std::string tall(2500 * 4, '\0');
    for (std::size_t i = 0; i < tall.size(); ++i) tall[i] = char(i % 7 == 0 ? i / 7 : 0);
    check(makeBmp({.bits = 8, .w = 3, .h = 2500, .pixels = tall}), "8 bits, 2500 rows");
    check(makeBmp({.bits = 8, .w = 3, .h = -2500, .pixels = tall}), "8 bits, 2500 rows top-down");
}

TEST_F(BitmapFiles, reloadRefusingAnIndexPastTheTableChangesNothing) {
    Bitmap cur = Bitmap::make(4, 2, 8, {{0, 0, 0}, {255, 255, 255}});
    cur.setPixel(1, 1, 1);
    std::string f = cur.encode();
    f[f.size() - 1] = 1;  // a change the reload would copy...
    f[get32(f, 10)] = 5;  // ...and an index the table does not have
    put("QVIX/initialBMPX.bmp", f);
    const Bitmap before = cur;
    EXPECT_EQ(test::errorOf([&] { cur.reload("C:\\QVIX\\initialBMPX.bmp"); }), kInvalid);
    expectSamePicture(cur, before, "after the refused reload");
}

TEST_F(BitmapFiles, loadFailuresNameTheLiteralPath) {
    put("QVIX/notabitmap.bmp", "hello, world");
    put("QVIX/cut.bmp", makeBmp({}).substr(0, 100));
    std::filesystem::create_directories(root / "QVIX" / "folder.bmp");
    EXPECT_EQ(test::errorOf([] { Bitmap::load("C:\\QVIX\\initialBMP.bmp"); }), "Cannot open file C:\\QVIX\\initialBMP.bmp");
    EXPECT_EQ(test::errorOf([] { Bitmap::load("C:\\QVIX\\NOPE\\initialBMP.bmp"); }), "Cannot open file C:\\QVIX\\NOPE\\initialBMP.bmp");
    EXPECT_EQ(test::errorOf([] { Bitmap::load("C:\\QVIX\\folder.bmp"); }), "Cannot open file C:\\QVIX\\folder.bmp");
    EXPECT_EQ(test::errorOf([] { Bitmap::load("C:\\QVIX\\notabitmap.bmp"); }), kInvalid);
    EXPECT_EQ(test::errorOf([] { Bitmap::load("C:\\QVIX\\cut.bmp"); }), kShort);
}

TEST_F(BitmapFiles, saveFailuresNameTheLiteralPathAndKeepTheOldFile) {
    const Bitmap b = Bitmap::make(2, 2, 24);
    EXPECT_EQ(test::errorOf([&] { b.save("C:\\QVIX\\NOPE\\xxxx.bmp"); }), "Cannot create file C:\\QVIX\\NOPE\\xxxx.bmp");
    EXPECT_FALSE(exists("QVIX/NOPE"));

    put("QVIX/xxxx.bmp", "old bytes");
    ASSERT_EQ(::chmod((root / "QVIX" / "xxxx.bmp").c_str(), 0444), 0);
    EXPECT_EQ(test::errorOf([&] { b.save("C:\\QVIX\\xxxx.bmp"); }), "Cannot create file C:\\QVIX\\xxxx.bmp");
    EXPECT_EQ(get("QVIX/xxxx.bmp"), "old bytes");
}

}  // namespace
}  // namespace qvix
