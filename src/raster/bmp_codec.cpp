// BMP reading and writing. The reader checks every header field in file order
// before it is used and refuses a file with one of two messages: "Stream read
// error" when the bytes a field promises are not there (a file cut short), and
// "Bitmap image is not valid" for everything else. Sizes are worked out in
// 64 bits so that no header value can overflow them.

#include <sys/uio.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "raster/bitmap.h"
#include "system/drive.h"
#include "base/errors.h"
#include "system/files.h"

namespace qvix {

namespace {

// No picture needs more than this for its pixels (64 Mi pixels at 4 bytes),
// and no header size field may claim more than a file of such a picture holds.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(256) << 20;
constexpr std::int32_t kMaxPelsPerMeter = 1000000;
constexpr std::uint64_t kMaxFileBytes = kMaxPixelBytes + (std::uint64_t(1) << 20);

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;

[[noreturn]] void notValid() { throw QvixError(MsgBitmapInvalid); }
[[noreturn]] void cutShort() { throw QvixError(MsgStreamRead); }

// Bounds-checked little-endian reads: a read past the end is a file cut short.
class Bytes {
public:
    explicit Bytes(std::string_view s) : p_(reinterpret_cast<const unsigned char*>(s.data())), n_(s.size()) {}
    std::uint64_t size() const { return n_; }
    const unsigned char* at(std::uint64_t off) const { return p_ + off; }
    bool has(std::uint64_t off, std::uint64_t len) const { return off <= n_ && len <= n_ - off; }
    void need(std::uint64_t off, std::uint64_t len) const {
        if (!has(off, len)) cutShort();
    }
    std::uint8_t u8(std::uint64_t off) const {
        need(off, 1);
        return p_[off];
    }
    std::uint16_t u16(std::uint64_t off) const {
        need(off, 2);
        return std::uint16_t(p_[off] | (p_[off + 1] << 8));
    }
    std::uint32_t u32(std::uint64_t off) const {
        need(off, 4);
        return std::uint32_t(p_[off]) | (std::uint32_t(p_[off + 1]) << 8) | (std::uint32_t(p_[off + 2]) << 16) |
               (std::uint32_t(p_[off + 3]) << 24);
    }
    std::int32_t i32(std::uint64_t off) const { return std::int32_t(u32(off)); }

private:
    const unsigned char* p_;
    std::uint64_t n_;
};

bool indexed(int bits) { return bits <= 8; }

// A channel mask has to have consecutive bits set (or none) and fit the pixel.
bool maskUsable(std::uint32_t m, int bits) {
    if (bits == 16 && (m >> 16) != 0) return false;
    if (m == 0) return true;
    std::uint32_t t = m >> std::countr_zero(m);
    return (t & (t + 1)) == 0;
}

void put16(std::string& s, std::size_t off, std::uint32_t v) {
    s[off] = char(v & 0xFF);
    s[off + 1] = char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

class BitmapCodec {
public:
    static Bitmap decode(std::string_view bytes);
    static std::string encode(const Bitmap& b);
    // The file's bytes before the pixels: headers, masks and colour table.
    static std::string encodeHead(const Bitmap& b);
    static std::string_view pixelBytes(const Bitmap& b) {
        return {reinterpret_cast<const char*>(b.rows_.data()), b.rows_.size()};
    }

    static Bitmap load(std::string_view literal);

private:
    struct Layout {
        std::uint64_t offBits;
        bool topDown, rle;
    };
    // Checks the headers and takes the picture's format and colour table.
    static Layout parse(const Bytes& in, Bitmap& b);
    static bool checksIndices(const Bitmap& b);
    static std::uint32_t clearSpareBits(Bitmap& b, bool findTop);
    static std::uint32_t readRows(Bitmap& b, const unsigned char* data, bool topDown, bool findTop);
    static void readRle(Bitmap& b, const Bytes& in, std::uint64_t start);
};

// The headers and the colour table of an indexed picture lie in the first
// 14 + 124 + 16 + 256 * 4 bytes of a file.
constexpr std::size_t kHeadBytes = 4096;

BitmapCodec::Layout BitmapCodec::parse(const Bytes& in, Bitmap& b) {

    // File header.
    if (in.u8(0) != 'B' || in.u8(1) != 'M') notValid();
    const std::uint32_t fileSize = in.u32(2);  // often wrong; only an absurd value is refused
    const std::uint32_t offBits = in.u32(10);

    // Info header: its size names the kind.
    const std::uint32_t hs = in.u32(14);
    enum class Kind { Core, Os2v2, Windows } kind;
    switch (hs) {
    case 12: kind = Kind::Core; break;
    case 16:
    case 64: kind = Kind::Os2v2; break;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: kind = Kind::Windows; break;
    default: notValid();
    }
    const std::uint64_t h0 = 14;
    in.need(h0, hs);

    std::int64_t width, height;
    std::uint32_t planes, bits, compression = kBiRgb, sizeImage = 0, clrUsed = 0;
    std::int32_t xppm = 0, yppm = 0;
    if (kind == Kind::Core) {
        // OS/2 1.x sizes are unsigned 16-bit and rows are always bottom-up.
        width = in.u16(h0 + 4);
        height = in.u16(h0 + 6);
        planes = in.u16(h0 + 8);
        bits = in.u16(h0 + 10);
    } else {
        width = in.i32(h0 + 4);
        height = in.i32(h0 + 8);
        planes = in.u16(h0 + 12);
        bits = in.u16(h0 + 14);
        if (hs >= 40) {
            compression = in.u32(h0 + 16);
            sizeImage = in.u32(h0 + 20);
            xppm = in.i32(h0 + 24);
            yppm = in.i32(h0 + 28);
            clrUsed = in.u32(h0 + 32);
        }
    }

    if (width < 0) notValid();
    const bool topDown = height < 0;
    if (topDown) height = -height;  // 64-bit: INT32_MIN negates safely
    if (height > INT32_MAX) notValid();
    if (planes != 1) notValid();
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) notValid();

    // In the 64-byte OS/2 header, 3 and 4 are Huffman 1D and RLE24, neither supported.
    bool rle = false, fields = false;
    switch (compression) {
    case kBiRgb: break;
    case kBiRle8: rle = true; if (bits != 8) notValid(); break;
    case kBiRle4: rle = true; if (bits != 4) notValid(); break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (kind != Kind::Windows || (bits != 16 && bits != 32)) notValid();
        fields = true;
        break;
    default: notValid();  // JPEG, PNG and unknown codes
    }
    if (rle && topDown) notValid();  // compressed rows are bottom-up by definition

    if (std::uint64_t(width) * std::uint64_t(height) * 4 > kMaxPixelBytes) notValid();
    if (fileSize > kMaxFileBytes || sizeImage > kMaxFileBytes || offBits > kMaxFileBytes) notValid();

    b.width_ = std::int32_t(width);
    b.height_ = std::int32_t(height);
    b.bitCount_ = int(bits);
    // No real device reaches 1,000,000 pixels per metre (25400 dpi).
    if (xppm < 0 || yppm < 0 || xppm > kMaxPelsPerMeter || yppm > kMaxPelsPerMeter) notValid();
    b.xPelsPerMeter_ = xppm;
    b.yPelsPerMeter_ = yppm;

    // Bit-field masks: after a 40-byte header, inside the longer ones.
    std::uint64_t tableStart = h0 + hs;
    if (fields) {
        std::uint32_t m[4] = {0, 0, 0, 0};
        if (hs == 40) {
            const int n = compression == kBiAlphaBitfields ? 4 : 3;
            for (int i = 0; i < n; ++i) m[i] = in.u32(tableStart + 4 * std::uint64_t(i));
            tableStart += 4 * std::uint64_t(n);
        } else {
            for (int i = 0; i < 3; ++i) m[i] = in.u32(h0 + 40 + 4 * std::uint64_t(i));
            if (hs >= 56) m[3] = in.u32(h0 + 52);
        }
        for (std::uint32_t mask : m)
            if (!maskUsable(mask, int(bits))) notValid();
        if (m[0] == 0 || m[1] == 0 || m[2] == 0) notValid();  // every colour channel needs bits
        if ((m[0] & m[1]) | (m[0] & m[2]) | (m[0] & m[3]) | (m[1] & m[2]) | (m[1] & m[3]) | (m[2] & m[3])) notValid();
        std::memcpy(b.masks_, m, sizeof m);
        b.hasMasks_ = true;
    } else if (bits == 16) {
        b.masks_[0] = 0x7C00, b.masks_[1] = 0x03E0, b.masks_[2] = 0x001F;  // BMP's 16-bit default is X1R5G5B5
    } else if (bits == 32) {
        b.masks_[0] = 0xFF0000, b.masks_[1] = 0xFF00, b.masks_[2] = 0xFF;  // and its 32-bit default X8R8G8B8
    }

    // Colour table: the short headers have no count, so the gap up to the pixels
    // gives it. An indexed picture keeps at most the entries its indices reach.
    const std::uint64_t entry = kind == Kind::Core ? 3 : 4;
    const std::uint64_t maxEntries = indexed(int(bits)) ? (std::uint64_t(1) << bits) : 0;
    std::uint64_t declared;
    if (hs < 40) {
        declared = offBits > tableStart ? std::min<std::uint64_t>((offBits - tableStart) / entry, maxEntries) : 0;
    } else {
        declared = clrUsed != 0 ? clrUsed : maxEntries;
    }
    if (offBits < tableStart + declared * entry) notValid();  // the table would overlap the pixels
    const std::uint64_t kept = indexed(int(bits)) ? std::min(declared, maxEntries) : declared;
    if (indexed(int(bits)) && kept == 0) notValid();  // nothing for the indices to name
    in.need(tableStart, kept * entry);
    b.palette_.resize(std::size_t(kept));
    for (std::uint64_t i = 0; i < kept; ++i) {
        const unsigned char* e = in.at(tableStart + i * entry);
        b.palette_[std::size_t(i)] = Rgb{e[2], e[1], e[0]};
    }

    b.stride_ = std::size_t(Bitmap::rowStride(std::uint64_t(width), int(bits)));
    // The rows and their change records (none for a picture without columns)
    // stay within the same bound as the pixels.
    if (width > 0 && (b.stride_ + sizeof(ChangedSpan)) * std::uint64_t(height) > kMaxPixelBytes) notValid();
    b.changed_.resize(width > 0 ? std::size_t(height) : 0);
    return {offBits, topDown, rle};
}

bool BitmapCodec::checksIndices(const Bitmap& b) {
    return indexed(b.bitCount_) && b.palette_.size() < (std::size_t(1) << b.bitCount_);
}

Bitmap BitmapCodec::decode(std::string_view raw) {
    const Bytes in(raw);
    Bitmap b;
    const Layout l = parse(in, b);
    // Pixels; uncompressed data is checked to be all there before the buffer is made.
    // An index past the colour table names no colour.
    if (l.rle) {
        if (l.offBits > in.size()) cutShort();
        b.rows_.assign(b.stride_ * std::size_t(b.height_), 0);
        readRle(b, in, l.offBits);
        for (std::int32_t y = 0; y < b.height_; ++y)
            for (std::int32_t x = 0; x < b.width_; ++x)
                if (b.pixel(x, y) >= b.palette_.size()) notValid();
    } else {
        in.need(l.offBits, b.stride_ * std::uint64_t(b.height_));
        b.rows_.resize(b.stride_ * std::size_t(b.height_));
        const bool checkIndices = checksIndices(b);
        const std::uint32_t top = readRows(b, in.at(l.offBits), l.topDown, checkIndices);
        if (checkIndices && top >= b.palette_.size()) notValid();
    }
    return b;
}

namespace {

// A copy of one row of 8-bit indices that also finds the largest: a plain loop
// over pointers that cannot alias, so that it vectorises.
std::uint8_t copy8(const unsigned char* __restrict s, unsigned char* __restrict d, std::size_t w) {
    unsigned char top = 0;
    for (std::size_t x = 0; x < w; ++x) {
        d[x] = s[x];
        top = s[x] > top ? s[x] : top;
    }
    return top;
}

}  // namespace

// The stored rows are copied as they are; the padding and the bits after the
// last pixel are cleared, so that a picture saves the same whatever its file
// left there. Returns the largest colour index when asked to find it.
std::uint32_t BitmapCodec::readRows(Bitmap& b, const unsigned char* data, bool topDown, bool findTop) {
    const std::size_t h = std::size_t(b.height_), stride = b.stride_;
    std::uint32_t top = 0;
    if (b.width_ == 0) return top;
    const bool fused = b.bitCount_ == 8 && findTop;
    for (std::size_t r = 0; r < h; ++r) {
        const unsigned char* s = data + r * stride;
        unsigned char* d = b.rows_.data() + (topDown ? h - 1 - r : r) * stride;
        if (fused)
            top = std::max<std::uint32_t>(top, copy8(s, d, std::size_t(b.width_)));
        else
            std::memcpy(d, s, stride);
    }
    return std::max(top, clearSpareBits(b, findTop && !fused));
}

namespace {

// Clears what follows the last pixel of one stored row, and returns its
// largest colour index when asked to find it.
std::uint32_t tidyRow(unsigned char* d, std::size_t w, int bits, std::size_t stride, bool findTop) {
    const std::size_t usedBits = w * std::size_t(bits), used = (usedBits + 7) / 8;
    if (usedBits % 8) d[used - 1] &= std::uint8_t(0xFFu << (8 - usedBits % 8));
    std::memset(d + used, 0, stride - used);
    if (!findTop) return 0;
    if (bits == 8) return *std::max_element(d, d + w);
    std::uint32_t top = 0;
    const unsigned perByte = 8u / unsigned(bits), mask = (1u << bits) - 1u;
    for (std::size_t x = 0; x < w; ++x) {
        const unsigned shift = 8u - unsigned(bits) * (1u + unsigned(x % perByte));
        top = std::max<std::uint32_t>(top, (d[x / perByte] >> shift) & mask);
    }
    return top;
}

}  // namespace

// Clears what follows the last pixel of each row, and returns the largest
// colour index when asked to find it.
std::uint32_t BitmapCodec::clearSpareBits(Bitmap& b, bool findTop) {
    const std::size_t w = std::size_t(b.width_), h = std::size_t(b.height_), stride = b.stride_;
    std::uint32_t top = 0;
    if (w == 0) return top;
    const std::size_t usedBits = w * std::size_t(b.bitCount_);
    if (!findTop && usedBits % 8 == 0 && usedBits / 8 == stride) return top;  // nothing spare
    for (std::size_t r = 0; r < h; ++r)
        top = std::max(top, tidyRow(b.rows_.data() + r * stride, w, b.bitCount_, stride, findTop));
    return top;
}

// RLE8 / RLE4. Pixels a stream leaves out (delta moves, early ends) stay index 0.
// A run or move outside the picture is refused; a stream that runs out before
// the picture is complete is a file cut short.
void BitmapCodec::readRle(Bitmap& b, const Bytes& in, std::uint64_t pos) {
    const std::int64_t w = b.width_, h = b.height_;
    const bool four = b.bitCount_ == 4;
    std::int64_t x = 0, y = 0;  // y counts rows from the bottom
    // The stream counts rows from the bottom, the picture from the top.
    auto put = [&](std::int64_t xx, std::uint32_t v) { b.setPixel(std::int32_t(xx), std::int32_t(h - 1 - y), v); };
    for (;;) {
        if (!in.has(pos, 2)) {
            if (y >= h || (y == h - 1 && x == w)) return;  // every row written; end marker missing
            cutShort();
        }
        const unsigned count = in.at(pos)[0], code = in.at(pos)[1];
        pos += 2;
        if (count > 0) {
            if (y >= h || x + count > w) notValid();
            if (four) {
                const std::uint32_t hi = code >> 4, lo = code & 15;
                for (unsigned i = 0; i < count; ++i) put(x + i, (i & 1) ? lo : hi);
            } else {
                for (unsigned i = 0; i < count; ++i) put(x + i, code);
            }
            x += count;
        } else if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of bitmap
            return;
        } else if (code == 2) {  // delta: right and up
            in.need(pos, 2);
            x += in.at(pos)[0];
            y += in.at(pos)[1];
            pos += 2;
            if (x > w || y > h) notValid();
        } else {  // absolute run, padded to a 16-bit boundary
            const std::uint64_t n = code, len = four ? (n + 1) / 2 : n;
            in.need(pos, len);
            if (y >= h || x + std::int64_t(n) > w) notValid();
            const unsigned char* s = in.at(pos);
            if (four) {
                for (std::uint64_t i = 0; i < n; ++i) put(x + std::int64_t(i), (i & 1) ? (s[i / 2] & 15u) : (s[i / 2] >> 4));
            } else {
                for (std::uint64_t i = 0; i < n; ++i) put(x + std::int64_t(i), s[i]);
            }
            x += std::int64_t(n);
            pos += (len + 1) & ~std::uint64_t(1);
        }
    }
}

std::string BitmapCodec::encode(const Bitmap& b) {
    std::string s = encodeHead(b);
    s.append(pixelBytes(b));
    return s;
}

std::string BitmapCodec::encodeHead(const Bitmap& b) {
    const int bits = b.bitCount_;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) notValid();
    const std::uint64_t w = std::uint64_t(b.width_), h = std::uint64_t(b.height_);
    const bool fields = b.hasMasks_ && (bits == 16 || bits == 32);
    const bool alpha = fields && b.masks_[3] != 0;  // only the V4/V5 headers hold an alpha mask
    const std::uint64_t hs = alpha ? 124 : 40;
    const std::uint64_t maskBytes = fields && !alpha ? 12 : 0;
    const std::uint64_t off = 14 + hs + maskBytes + 4 * std::uint64_t(b.palette_.size());
    const std::uint64_t stride = Bitmap::rowStride(w, bits);
    const std::uint64_t image = stride * h;
    const std::uint64_t total = off + image;
    if (total > 0xFFFFFFFFu) notValid();

    std::string s(std::size_t(off), '\0');
    s[0] = 'B', s[1] = 'M';
    put32(s, 2, std::uint32_t(total));
    put32(s, 10, std::uint32_t(off));
    put32(s, 14, std::uint32_t(hs));
    put32(s, 18, std::uint32_t(w));
    put32(s, 22, std::uint32_t(h));
    put16(s, 26, 1);
    put16(s, 28, std::uint32_t(bits));
    put32(s, 30, fields ? kBiBitfields : kBiRgb);
    put32(s, 34, std::uint32_t(image));
    put32(s, 38, std::uint32_t(b.xPelsPerMeter_));
    put32(s, 42, std::uint32_t(b.yPelsPerMeter_));
    put32(s, 46, std::uint32_t(b.palette_.size()));
    if (fields) {
        for (int i = 0; i < 3; ++i) put32(s, 54 + 4 * std::size_t(i), b.masks_[i]);
        if (alpha) {
            put32(s, 66, b.masks_[3]);
            put32(s, 70, kLcsSrgb);
            put32(s, 122, kLcsGmImages);
        }
    }
    std::size_t t = std::size_t(14 + hs + maskBytes);
    for (const Rgb& c : b.palette_) {
        s[t] = char(c.b), s[t + 1] = char(c.g), s[t + 2] = char(c.r);
        t += 4;
    }

    return s;
}

Bitmap Bitmap::decode(std::string_view bytes) { return BitmapCodec::decode(bytes); }

std::string Bitmap::encode() const { return BitmapCodec::encode(*this); }

// Uncompressed pixels are read from the file straight into the picture's rows,
// with no buffer for the file between.
Bitmap BitmapCodec::load(std::string_view literal) {
    auto cannotOpen = [&] { return QvixError(cannotOpenFileMessage(std::string(literal))); };
    std::string local;
    InputFile file;
    if (resolvePathRaw(literal, local) != 0 || file.open(local) != 0) throw cannotOpen();
    const std::uint64_t size = file.size();
    // The headers, and the colour table up to where the pixels start: that can
    // be longer than kHeadBytes only for a picture of 16 bits or more.
    FileBytes head;
    std::size_t got = 0;
    auto readHead = [&](std::uint64_t n) {
        head.resize(std::size_t(n));
        const iovec part{head.data(), head.size()};
        if (file.readAt(0, &part, 1, got) != 0) throw cannotOpen();
        head.resize(got);  // a file that shrank since it was opened is then cut short
    };
    readHead(std::min<std::uint64_t>(size, kHeadBytes));
    if (got >= 14 && got < size) {
        const std::uint64_t off = Bytes(head.view()).u32(10);
        if (off > got && off <= kMaxFileBytes) readHead(std::min(size, off));
    }
    Bitmap b;
    const Layout l = parse(Bytes(head.view()), b);
    if (l.rle) {
        readHead(size);  // compressed rows are decoded from the whole file
        return decode(head.view());
    }

    const std::uint64_t bytes = b.stride_ * std::uint64_t(b.height_);
    if (l.offBits > size || bytes > size - l.offBits) cutShort();
    b.rows_.resize(std::size_t(bytes));
    if (bytes > 0) {
        // Stored bottom-up like the file, the rows are one read; a top-down
        // file's rows are scattered to their places by the same call.
        const std::size_t h = std::size_t(b.height_);
        std::vector<iovec> rows;
        if (l.topDown) {
            rows.resize(h);
            for (std::size_t r = 0; r < h; ++r) rows[r] = {b.rows_.data() + (h - 1 - r) * b.stride_, b.stride_};
        } else {
            rows.push_back({b.rows_.data(), std::size_t(bytes)});
        }
        if (file.readAt(l.offBits, rows.data(), rows.size(), got) != 0) throw cannotOpen();
        if (got < bytes) cutShort();
    }
    const bool checkIndices = checksIndices(b);
    const std::uint32_t top = clearSpareBits(b, checkIndices);
    if (checkIndices && top >= b.palette_.size()) notValid();
    return b;
}

Bitmap Bitmap::load(std::string_view literal) { return BitmapCodec::load(literal); }

void Bitmap::reload(std::string_view literal) { replaceWith(load(literal)); }

// The pixels are written from the picture itself: the rows are kept as the
// file holds them, bottom-up, so only the head needs putting together.
void Bitmap::save(std::string_view literal) const {
    const std::string head = BitmapCodec::encodeHead(*this);
    const std::string_view parts[] = {head, BitmapCodec::pixelBytes(*this)};
    std::string local;
    if (resolvePathRaw(literal, local) != 0 || replaceFileRaw(local, parts) != 0)
        throw QvixError(cannotCreateFileMessage(std::string(literal)));
}

}  // namespace qvix
