#pragma once
// One input through a reader, shared by the fuzz targets and the regression
// test so that a saved finding is replayed exactly as it was found.
//
// Each check returns an empty string when the input was handled properly: read
// cleanly, or refused with a QvixError. A non-empty string describes a broken
// property of a result the reader accepted. Any other exception escapes: a
// reader must never throw anything but QvixError at outside bytes.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "data/spectrum.h"
#include "raster/bitmap.h"
#include "raster/canvas.h"
#include "base/errors.h"
#include "textforms/textforms.h"

namespace qvix::fuzz {

// Pictures whose header claims more pixels than this are not read at all:
// reading and checking them costs time in proportion to their size without
// reaching new code, and a corpus that gathers them slows every later run.
// The reader's own, larger bound has its tests and regression fixtures.
inline constexpr std::uint64_t PixelLimit = std::uint64_t(1) << 21;

// The pixels a BMP header claims (width times rows, as the reader takes them);
// 0 when the input is too short to say, which the reader refuses anyway.
inline std::uint64_t claimedPixels(std::string_view bytes) {
    if (bytes.size() < 26) return 0;
    auto u = [&](std::size_t off, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint32_t(std::uint8_t(bytes[off + std::size_t(i)])) << (8 * i);
        return v;
    };
    if (u(14, 4) == 12) return std::uint64_t(u(18, 2)) * u(20, 2);  // OS/2 1.x: 16-bit sizes
    const std::int64_t w = std::int32_t(u(18, 4)), h = std::int32_t(u(22, 4));
    return std::uint64_t(w < 0 ? -w : w) * std::uint64_t(h < 0 ? -h : h);
}

inline std::string samePicture(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.bitCount() != b.bitCount())
        return "size or depth changed";
    if (a.palette() != b.palette()) return "colour table changed";
    if (a.redMask() != b.redMask() || a.greenMask() != b.greenMask() || a.blueMask() != b.blueMask() ||
        a.alphaMask() != b.alphaMask())
        return "bit-field masks changed";
    // Rows hold the raw pixel values with their padding cleared, so equal rows
    // are equal pixels; compared a row at a time, a large picture stays cheap.
    // A picture without columns may still claim billions of rows.
    if (a.width() == 0) return {};
    for (std::int32_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), a.stride()) != 0) return "row " + std::to_string(y) + " changed";
    return {};
}

// A picture the reader accepts must have a sane shape and survive being saved
// and read back: saving is what the program does with every picture it draws on.
inline std::string checkBmp(std::string_view bytes) {
    if (claimedPixels(bytes) > PixelLimit) return {};
    Bitmap b;
    try {
        b = Bitmap::decode(bytes);
    } catch (const QvixError&) {
        return {};
    }
    if (b.width() < 0 || b.height() < 0) return "negative size";
    // Every raw value, in or out of the colour table, must map to some colour.
    // Up to 16 bits that is every value the depth holds; past it the colour is
    // arithmetic on the masks alone, which the extreme values exercise.
    if (b.bitCount() <= 16) {
        for (std::uint32_t raw = 0; raw < (std::uint32_t(1) << b.bitCount()); ++raw) (void)b.colorOf(raw);
    } else {
        for (std::uint32_t raw : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) (void)b.colorOf(raw);
    }
    Bitmap again;
    try {
        again = Bitmap::decode(b.encode());
    } catch (const QvixError& e) {
        return std::string("saved picture does not read back: ") + e.what();
    }
    std::string diff = samePicture(b, again);
    return diff.empty() ? diff : "saved picture reads back different: " + diff;
}

// One store for the whole run: it is large, and the reader must fully reset
// it on every load anyway.
inline SpectrumStore& fuzzStore() {
    static std::unique_ptr<SpectrumStore> s;
    if (!s) {
        s = std::make_unique<SpectrumStore>();
        s->allocateLineStore();
    }
    return *s;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::string checkDataFile(std::string_view bytes) {
    SpectrumStore& s = fuzzStore();
    std::int32_t b1 = -1, b2 = -1;
    // The input's length picks the load kind, so both paths get inputs
    // without spending a byte of the file on it.
    const CaptureInitial capture = bytes.size() % 2 == 1 ? CaptureInitial::Yes : CaptureInitial::No;
    // The length also picks how the reader gets the bytes: whole, or in
    // pieces of 1 to 96 bytes, so that piece ends fall anywhere.
    const std::size_t piece = (bytes.size() / 2) % 97;
    std::size_t at = 0;
    const ReadPiece read = [&](char* into, std::size_t size) {
        const std::size_t n = std::min({size, piece, bytes.size() - at});
        std::memcpy(into, bytes.data() + at, n);
        at += n;
        return n;
    };
    bool failed = false;
    try {
        if (piece == 0)
            parseDataFile(bytes, s, b1, b2, capture);
        else
            parseDataPieces(read, s, b1, b2, capture);
    } catch (const QvixError&) {
        failed = true;
    }

    if (failed) {
        if (s.loadComplete) return "failed load marked complete";
        if (s.LineCount < 0 || s.LineCount > MaxPoints) return "point count out of range after a failed load";
        return {};
    }
    if (!s.loadComplete) return "successful load not marked complete";
    if (s.LineCount < 0 || s.LineCount > MaxPoints) return "point count out of range";
    if (b1 != 1 || b2 != s.LineCount) return "range ends not reset to 1..N";
    for (std::int32_t i = 1; i <= s.LineCount; ++i) {
        std::string_view r = s.record(i);
        if (r.size() > RecordTextMax) return "record longer than 80 characters";
        if (r.find('\r') != std::string_view::npos) return "record holds a CR";
        if (capture == CaptureInitial::Yes && !sameBits(s.InitialInten[i], s.Inten[i])) return "initial intensity not captured";
    }
    return {};
}

// The reader must agree with the C library (correctly rounded in the "C"
// locale) wherever the C library reads the same text in full.
inline std::string checkReal(std::string_view text) {
    const RealParse r = parseReal(text);
    if (r.ok() && !std::isfinite(r.value)) return "non-finite value read as a number";
    if (r.status == RealParse::Status::Syntax) return {};

    std::string s(text);
    if (s.find('\0') != std::string::npos) return "text with a NUL byte read as a number";
    std::size_t lead = s.find_first_not_of(' ');
    if (lead == std::string::npos) return "blank text read as a number";
    const char* start = s.c_str() + lead;
    char* end = nullptr;
    errno = 0;
    const double want = std::strtod(start, &end);
    if (end != s.c_str() + s.size()) return {};  // forms the C library stops short on
    if (r.ok()) {
        if (std::memcmp(&want, &r.value, sizeof want) != 0)
            return "value differs from the correctly rounded one";
        // Round trip through the file form: 15 digits always read back, short of
        // the documented overflow at the very top of the range.
        const RealParse back = parseReal(fixedForm(r.value));
        if (!back.ok() && !(back.status == RealParse::Status::Overflow && std::fabs(r.value) > 1.7976931348623e308))
            return "fixed form of an accepted value does not read back";
        return {};
    }
    if (!std::isinf(want)) return "overflow reported for a value in range";
    return {};
}

// Reads a drawing script; bytes past the end read as zero.
class Script {
public:
    explicit Script(std::string_view s) : s_(s) {}
    bool more() const { return pos_ < s_.size(); }
    std::uint8_t byte() { return pos_ < s_.size() ? std::uint8_t(s_[pos_++]) : 0; }
    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
        return std::int32_t(v);
    }
    // Mostly near an edge or the middle of the picture, where clipping goes
    // wrong; sometimes anywhere in 32 bits.
    std::int32_t coord(std::int32_t extent) {
        const std::uint8_t mode = byte();
        if (mode & 1) return int32();
        const std::int32_t base[3] = {0, extent, extent / 2};
        return offset(base[(mode >> 1) % 3], std::int8_t(byte()));
    }
    // A picture may be 2^31 - 1 pixels high (with no pixel in a row), so a
    // coordinate beside its edge is kept within 32 bits.
    static std::int32_t offset(std::int32_t at, std::int64_t by) {
        const std::int64_t v = std::int64_t(at) + by;
        return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    }
    std::string_view text() {
        std::size_t n = byte() % 48;
        n = std::min(n, s_.size() - pos_);
        std::string_view t = s_.substr(pos_, n);
        pos_ += n;
        return t;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Drawing on a decoded picture. The input is a BMP file followed by a drawing
// script: the BMP ends where its header's file size says (the whole input when
// that size does not fit). Without a script, a fixed one crosses every edge.
//
// Script: up to 64 operations, each an operation byte (taken modulo 6: moveTo,
// lineTo, rectangle, textOut, setPenColor, reset) and its arguments; each
// coordinate is a mode byte and then an offset byte or a 32-bit value.
inline std::string_view canvasPicture(std::string_view bytes) {
    if (bytes.size() < 6) return bytes;
    std::uint32_t declared = 0;
    for (int i = 0; i < 4; ++i) declared |= std::uint32_t(std::uint8_t(bytes[2 + i])) << (8 * i);
    return declared >= 14 && declared < bytes.size() ? bytes.substr(0, declared) : bytes;
}

inline std::string checkCanvas(std::string_view bytes) {
    const std::size_t bmpSize = canvasPicture(bytes).size();
    if (claimedPixels(bytes) > PixelLimit) return {};
    Bitmap bmp;
    try {
        bmp = Bitmap::decode(bytes.substr(0, bmpSize));
    } catch (const QvixError&) {
        return {};
    }
    const std::int32_t w = bmp.width(), h = bmp.height();
    Canvas c;
    c.reset();
    if (bmpSize == bytes.size()) {
        c.rectangle(bmp, -1, -1, Script::offset(w, 1), h / 2);
        c.setPenColor({255, 0, 0});
        c.moveTo(-3, Script::offset(h, 2));
        c.lineTo(bmp, Script::offset(w, 3), -2);
        c.lineTo(bmp, w / 2, h / 2);
        c.textOut(bmp, w - 4, h - 3, "Ag\xC3\xA9\xE2\x82\xAC\xFF");
    } else {
        Script s(bytes.substr(bmpSize));
        for (int op = 0; op < 64 && s.more(); ++op) {
            switch (s.byte() % 6) {
            case 0: {
                std::int32_t x = s.coord(w), y = s.coord(h);
                c.moveTo(x, y);
                break;
            }
            case 1: {
                std::int32_t x = s.coord(w), y = s.coord(h);
                c.lineTo(bmp, x, y);
                break;
            }
            case 2: {
                std::int32_t x1 = s.coord(w), y1 = s.coord(h), x2 = s.coord(w), y2 = s.coord(h);
                c.rectangle(bmp, x1, y1, x2, y2);
                break;
            }
            case 3: {
                std::int32_t x = s.coord(w), y = s.coord(h);
                c.textOut(bmp, x, y, s.text());
                break;
            }
            case 4: {
                std::uint8_t r = s.byte(), g = s.byte(), b = s.byte();
                c.setPenColor({r, g, b});
                break;
            }
            default:
                c.reset();
            }
        }
    }
    if (bmp.width() != w || bmp.height() != h) return "drawing changed the picture size";
    Bitmap again;
    try {
        again = Bitmap::decode(bmp.encode());
    } catch (const QvixError& e) {
        return std::string("drawn picture does not read back: ") + e.what();
    }
    std::string diff = samePicture(bmp, again);
    return diff.empty() ? diff : "drawn picture reads back different: " + diff;
}

}  // namespace qvix::fuzz
