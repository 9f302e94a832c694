// BMP on bytes: the reader and the writer. The reader checks the header fields
// in the order the file holds them, each before it is used, and refuses a file
// with one of two messages: "Stream read error" when the bytes a field promises
// are not there (a file cut short), and "Bitmap image is not valid" for
// everything else. Sizes are worked out in 64 bits so that no header value can
// overflow them.

#include "raster/bmp_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qvix {

namespace {

constexpr std::int32_t kMaxPelsPerMeter = 1000000;

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;

constexpr std::uint64_t kFileHeaderBytes = 14;

bool indexed(int bits) { return bits <= 8; }
bool knownDepth(std::uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The info header's length names its kind.
enum class HeaderKind { Core, Os2v2, Windows };

// The header fields as the file holds them; the short headers leave the later ones 0.
struct HeaderFields {
    std::uint32_t fileSize = 0, offBits = 0, headerSize = 0;
    HeaderKind kind = HeaderKind::Windows;
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bits = 0, compression = kBiRgb, sizeImage = 0, clrUsed = 0;
    std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
};

// Takes the file header and the info header. Only what decides which bytes to
// read is judged here (the signature, the header length); a header cut short
// is a file cut short.
HeaderFields readHeaders(const ByteReader& in) {
    HeaderFields h;
    if (in.u8(0) != 'B' || in.u8(1) != 'M') notValid();
    h.fileSize = in.u32(2);
    h.offBits = in.u32(10);
    h.headerSize = in.u32(14);
    switch (h.headerSize) {
    case 12: h.kind = HeaderKind::Core; break;
    case 16:
    case 64: h.kind = HeaderKind::Os2v2; break;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: h.kind = HeaderKind::Windows; break;
    default: notValid();  // no header of that length exists
    }
    const std::uint64_t h0 = kFileHeaderBytes;
    in.need(h0, h.headerSize);
    if (h.kind == HeaderKind::Core) {
        // OS/2 1.x sizes are unsigned 16-bit and rows are always bottom-up.
        h.width = in.u16(h0 + 4);
        h.height = in.u16(h0 + 6);
        h.planes = in.u16(h0 + 8);
        h.bits = in.u16(h0 + 10);
        return h;
    }
    h.width = in.i32(h0 + 4);
    h.height = in.i32(h0 + 8);
    h.planes = in.u16(h0 + 12);
    h.bits = in.u16(h0 + 14);
    if (h.headerSize >= 40) {
        h.compression = in.u32(h0 + 16);
        h.sizeImage = in.u32(h0 + 20);
        h.xPelsPerMeter = in.i32(h0 + 24);
        h.yPelsPerMeter = in.i32(h0 + 28);
        h.clrUsed = in.u32(h0 + 32);
    }
    return h;
}

// The file size is often wrong; only a value no picture of ours can have is refused.
void checkFileSize(std::uint32_t fileSize) {
    if (fileSize > kMaxFileBytes) notValid();
}

void checkPixelOffset(std::uint32_t offBits) {
    if (offBits > kMaxFileBytes) notValid();
}

void checkWidth(std::int64_t width) {
    if (width < 0) notValid();
}

// A negative height means rows stored largest-down; returns the number of rows.
std::int64_t checkHeight(std::int64_t height) {
    if (height < 0) height = -height;  // 64-bit: INT32_MIN negates safely
    if (height > INT32_MAX) notValid();
    return height;
}

// The reader's bound: no picture of more than kMaxPixelBytes at 4 bytes a pixel.
void checkPixelCount(std::int64_t width, std::int64_t rows) {
    if (std::uint64_t(width) * std::uint64_t(rows) * 4 > kMaxPixelBytes) notValid();
}

void checkPlanes(std::uint32_t planes) {
    if (planes != 1) notValid();  // BMP has one plane
}

void checkDepth(std::uint32_t bits) {
    if (!knownDepth(bits)) notValid();
}

struct Compression {
    bool rle = false, fields = false;
};

Compression checkCompression(const HeaderFields& h, bool topDown) {
    Compression c;
    switch (h.compression) {
    case kBiRgb: break;
    case kBiRle8:
        c.rle = true;
        if (h.bits != 8) notValid();
        break;
    case kBiRle4:
        c.rle = true;
        if (h.bits != 4) notValid();
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        // In the 64-byte OS/2 header, 3 and 4 are Huffman 1D and RLE24, neither supported.
        if (h.kind != HeaderKind::Windows || (h.bits != 16 && h.bits != 32)) notValid();
        c.fields = true;
        break;
    default: notValid();  // JPEG, PNG and unknown codes
    }
    if (c.rle && topDown) notValid();  // compressed rows are bottom-up by definition
    return c;
}

void checkImageSize(std::uint32_t sizeImage) {
    if (sizeImage > kMaxFileBytes) notValid();  // like the file size: only absurd values
}

// No real device reaches 1,000,000 pixels per metre (25400 dpi).
void checkResolution(std::int32_t xPelsPerMeter, std::int32_t yPelsPerMeter) {
    if (xPelsPerMeter < 0 || yPelsPerMeter < 0 || xPelsPerMeter > kMaxPelsPerMeter || yPelsPerMeter > kMaxPelsPerMeter)
        notValid();
}

// A channel mask has to have consecutive bits set (or none) and fit the pixel.
bool maskUsable(std::uint32_t m, int bits) {
    if (bits == 16 && (m >> 16) != 0) return false;
    if (m == 0) return true;
    std::uint32_t t = m >> std::countr_zero(m);
    return (t & (t + 1)) == 0;
}

// Every colour channel needs bits, and no two channels may share one.
void checkMasks(const std::uint32_t (&m)[4], int bits) {
    for (std::uint32_t mask : m)
        if (!maskUsable(mask, bits)) notValid();
    if (m[0] == 0 || m[1] == 0 || m[2] == 0) notValid();
    if ((m[0] & m[1]) | (m[0] & m[2]) | (m[0] & m[3]) | (m[1] & m[2]) | (m[1] & m[3]) | (m[2] & m[3])) notValid();
}

void put16(std::string& s, std::size_t off, std::uint32_t v) {
    s[off] = char(v & 0xFF);
    s[off + 1] = char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

BitmapCodec::Layout BitmapCodec::parse(const ByteReader& in, Bitmap& b) {
    const HeaderFields h = readHeaders(in);
    checkFileSize(h.fileSize);
    checkPixelOffset(h.offBits);
    checkWidth(h.width);
    const bool topDown = h.height < 0;
    const std::int64_t width = h.width, height = checkHeight(h.height);
    checkPixelCount(width, height);
    checkPlanes(h.planes);
    checkDepth(h.bits);
    const int bits = int(h.bits);
    const Compression compression = checkCompression(h, topDown);
    checkImageSize(h.sizeImage);
    checkResolution(h.xPelsPerMeter, h.yPelsPerMeter);
    b.width_ = std::int32_t(width);
    b.height_ = std::int32_t(height);
    b.bitCount_ = bits;
    b.xPelsPerMeter_ = h.xPelsPerMeter;
    b.yPelsPerMeter_ = h.yPelsPerMeter;

    // Bit-field masks: after a 40-byte header, inside the longer ones.
    const std::uint64_t h0 = kFileHeaderBytes;
    std::uint64_t tableStart = h0 + h.headerSize;
    if (compression.fields) {
        std::uint32_t m[4] = {0, 0, 0, 0};
        if (h.headerSize == 40) {
            const int n = h.compression == kBiAlphaBitfields ? 4 : 3;
            for (int i = 0; i < n; ++i) m[i] = in.u32(tableStart + 4 * std::uint64_t(i));
            tableStart += 4 * std::uint64_t(n);
        } else {
            for (int i = 0; i < 3; ++i) m[i] = in.u32(h0 + 40 + 4 * std::uint64_t(i));
            if (h.headerSize >= 56) m[3] = in.u32(h0 + 52);
        }
        checkMasks(m, bits);
        std::memcpy(b.masks_, m, sizeof m);
        b.hasMasks_ = true;
    } else {
        b.useDefaultMasks();
    }

    // Colour table: the short headers have no count, so the gap up to the pixels
    // gives it. An indexed picture keeps at most the entries its indices reach.
    const std::uint64_t entry = h.kind == HeaderKind::Core ? 3 : 4;
    const std::uint64_t maxEntries = indexed(bits) ? (std::uint64_t(1) << bits) : 0;
    std::uint64_t declared;
    if (h.headerSize < 40) {
        declared = h.offBits > tableStart ? std::min<std::uint64_t>((h.offBits - tableStart) / entry, maxEntries) : 0;
    } else {
        declared = h.clrUsed != 0 ? h.clrUsed : maxEntries;
    }
    if (h.offBits < tableStart + declared * entry) notValid();  // the table would overlap the pixels
    const std::uint64_t kept = indexed(bits) ? std::min(declared, maxEntries) : declared;
    if (indexed(bits) && kept == 0) notValid();  // nothing for the indices to name
    in.need(tableStart, kept * entry);
    b.palette_.resize(std::size_t(kept));
    for (std::uint64_t i = 0; i < kept; ++i) {
        const unsigned char* e = in.at(tableStart + i * entry);
        b.palette_[std::size_t(i)] = Rgb{e[2], e[1], e[0]};
    }

    b.stride_ = std::size_t(Bitmap::rowStride(std::uint64_t(width), bits));
    // The rows and their change records (none for a picture without columns)
    // stay within the same bound as the pixels.
    if (width > 0 && (b.stride_ + sizeof(ChangedSpan)) * std::uint64_t(height) > kMaxPixelBytes) notValid();
    b.changed_.resize(width > 0 ? std::size_t(height) : 0);
    return {h.offBits, topDown, compression.rle};
}

bool BitmapCodec::mayIndexPastTable(const Bitmap& b) {
    return indexed(b.bitCount_) && b.palette_.size() < (std::size_t(1) << b.bitCount_);
}

void BitmapCodec::refuseIndexPastTable(const Bitmap& b, std::uint32_t largestIndex) {
    if (mayIndexPastTable(b) && largestIndex >= b.palette_.size()) notValid();
}

Bitmap BitmapCodec::decode(std::string_view raw) {
    const ByteReader in(raw);
    Bitmap b;
    const Layout l = parse(in, b);
    const bool findLargest = mayIndexPastTable(b);
    if (l.rle) {
        if (l.offBits > in.size()) cutShort();
        b.rows_.assign(b.stride_ * std::size_t(b.height_), 0);
        readRle(b, in, l.offBits);
        // The runs leave the spare bits clear; this only finds the largest index.
        refuseIndexPastTable(b, clearSpareBits(b, findLargest));
    } else {
        // Uncompressed data is checked to be all there before the buffer is made.
        in.need(l.offBits, b.stride_ * std::uint64_t(b.height_));
        b.rows_.resize(b.stride_ * std::size_t(b.height_));
        refuseIndexPastTable(b, readRows(b, in.at(l.offBits), l.topDown, findLargest));
    }
    return b;
}

namespace {

// A copy of one row of 8-bit indices that also finds the largest: a plain loop
// over pointers that cannot alias, so that it vectorises.
std::uint8_t copy8(const unsigned char* __restrict s, unsigned char* __restrict d, std::size_t w) {
    unsigned char largest = 0;
    for (std::size_t x = 0; x < w; ++x) {
        d[x] = s[x];
        largest = s[x] > largest ? s[x] : largest;
    }
    return largest;
}

}  // namespace

// The stored rows are copied as they are; the padding and the bits after the
// last pixel are cleared, so that a picture saves the same whatever its file
// left there. Returns the largest colour index when asked to find it.
std::uint32_t BitmapCodec::readRows(Bitmap& b, const unsigned char* data, bool topDown, bool findLargest) {
    const std::size_t h = std::size_t(b.height_), stride = b.stride_;
    std::uint32_t largest = 0;
    if (b.width_ == 0) return largest;
    const bool fused = b.bitCount_ == 8 && findLargest;
    for (std::size_t r = 0; r < h; ++r) {
        const unsigned char* s = data + r * stride;
        unsigned char* d = b.rows_.data() + (topDown ? r : h - 1 - r) * stride;
        if (fused)
            largest = std::max<std::uint32_t>(largest, copy8(s, d, std::size_t(b.width_)));
        else
            std::memcpy(d, s, stride);
    }
    return std::max(largest, clearSpareBits(b, findLargest && !fused));
}

namespace {

// Clears what follows the last pixel of one stored row, and returns its
// largest colour index when asked to find it.
std::uint32_t tidyRow(unsigned char* d, std::size_t w, int bits, std::size_t stride, bool findLargest) {
    const std::size_t usedBits = w * std::size_t(bits), used = (usedBits + 7) / 8;
    if (usedBits % 8) d[used - 1] &= std::uint8_t(0xFFu << (8 - usedBits % 8));
    std::memset(d + used, 0, stride - used);
    if (!findLargest) return 0;
    if (bits == 8) return *std::max_element(d, d + w);
    std::uint32_t largest = 0;
    const unsigned perByte = 8u / unsigned(bits), mask = (1u << bits) - 1u;
    for (std::size_t x = 0; x < w; ++x) {
        const unsigned shift = 8u - unsigned(bits) * (1u + unsigned(x % perByte));
        largest = std::max<std::uint32_t>(largest, (d[x / perByte] >> shift) & mask);
    }
    return largest;
}

}  // namespace

// Clears what follows the last pixel of each row, and returns the largest
// colour index when asked to find it.
std::uint32_t BitmapCodec::clearSpareBits(Bitmap& b, bool findLargest) {
    const std::size_t w = std::size_t(b.width_), h = std::size_t(b.height_), stride = b.stride_;
    std::uint32_t largest = 0;
    if (w == 0) return largest;
    const std::size_t usedBits = w * std::size_t(b.bitCount_);
    if (!findLargest && usedBits % 8 == 0 && usedBits / 8 == stride) return largest;  // nothing spare
    for (std::size_t r = 0; r < h; ++r)
        largest = std::max(largest, tidyRow(b.rows_.data() + r * stride, w, b.bitCount_, stride, findLargest));
    return largest;
}

// RLE8 / RLE4. Pixels a stream leaves out (delta moves, early ends) stay index 0.
// A run or move outside the picture is refused; a stream that runs out before
// the picture is complete is a file cut short.
void BitmapCodec::readRle(Bitmap& b, const ByteReader& in, std::uint64_t pos) {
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

std::vector<std::string_view> BitmapCodec::fileRows(const Bitmap& b) {
    std::vector<std::string_view> rows;
    if (b.stride_ == 0) return rows;
    rows.reserve(std::size_t(b.height_));
    for (std::int32_t y = b.height_ - 1; y >= 0; --y) rows.emplace_back(reinterpret_cast<const char*>(b.row(y)), b.stride_);
    return rows;
}

std::string BitmapCodec::encode(const Bitmap& b) {
    std::string s = encodeHead(b);
    s.reserve(s.size() + b.rows_.size());
    for (std::string_view r : fileRows(b)) s.append(r);
    return s;
}

std::string BitmapCodec::encodeHead(const Bitmap& b) {
    const int bits = b.bitCount_;
    if (!knownDepth(std::uint32_t(bits))) notValid();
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

}  // namespace qvix
