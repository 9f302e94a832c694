/*
 * Holds the pixel work of a picture kept as packed rows: making a blank one, filling spans,
 * converting between raw values and colours, and taking over a reloaded picture. Writes go hand in
 * hand with a per-row record of changed columns, which a view reads to convert only those pixels.
 * A reload in the same format compares old and new rows bytewise and adds the differences to that
 * record before the rows change places. In another format the new picture is moved in whole, with
 * its own identity.
 */
#include "raster/bitmap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace qvix {

namespace {

// Scales the bits of one channel to 0..255; a channel of no bits reads as 0.
std::uint8_t extract(std::uint32_t raw, std::uint32_t mask) {
    // Without this, max would be 0 and the division below would fail.
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    std::uint64_t v = (raw & mask) >> shift;
    std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    // Adding half of max rounds to the nearest value: 16 in a 5-bit channel gives (4080 + 15) / 31
    // = 132.
    return std::uint8_t((v * 255 + max / 2) / max);
}

// The reverse of extract, also rounded to nearest: 132 in a 5-bit channel gives (4092 + 127) / 255
// = 16, then shifted into the mask's place.
std::uint32_t insert(std::uint8_t c, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    // 64 bits wide, since a mask of all 32 bits would overflow a 32-bit shift.
    std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    std::uint64_t v = (std::uint64_t(c) * max + 127) / 255;
    return std::uint32_t((v << shift) & mask);
}

}  // namespace

Bitmap Bitmap::make(std::int32_t width, std::int32_t height, int bitCount, std::vector<Rgb> palette) {
    if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
    Bitmap b;
    b.width_ = width;
    b.height_ = height;
    b.bitCount_ = bitCount;
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
        if (palette.empty()) {
            // A grey ramp over the whole table.
            int n = 1 << bitCount;
            for (int i = 0; i < n; ++i) {
                // At 4 bits the grey levels are 17 apart, from 0 to 255; at 1 bit they are black
                // and white.
                auto v = std::uint8_t(i * 255 / (n - 1));
                palette.push_back({v, v, v});
            }
        }
        // A shorter table is accepted; colorOf reads the indices it lacks as black.
        if (palette.size() > (size_t(1) << bitCount)) throw std::invalid_argument("palette too long");
        b.palette_ = std::move(palette);
        break;
    case 16:
    case 24:
    case 32:
        b.useDefaultMasks();
        break;
    default:
        throw std::invalid_argument("unsupported bit count");
    }
    // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes and get a stride of 12.
    b.stride_ = size_t(rowStride(std::uint64_t(width), bitCount));
    // The zero has to be passed explicitly, because the rows' allocator leaves elements added by a
    // plain resize uninitialised.
    b.rows_.assign(b.stride_ * size_t(height), 0);
    b.changed_.resize(width > 0 ? size_t(height) : 0);  // a picture without columns has nothing to change
    return b;
}

void Bitmap::useDefaultMasks() {
    // BMP's defaults: X1R5G5B5 at 16 bits, X8R8G8B8 at 32; other depths have no masks.
    static constexpr std::uint32_t m16[4] = {0x7C00, 0x03E0, 0x001F, 0}, m32[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    const std::uint32_t* m = bitCount_ == 16 ? m16 : bitCount_ == 32 ? m32 : nullptr;
    for (int i = 0; i < 4; ++i) masks_[i] = m ? m[i] : 0;
}

// The counter is atomic so that pictures made on different threads still get different numbers;
// the first is 1.
std::uint64_t PictureIdentity::next() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

namespace {

// Copied with memcpy because p need not be aligned for a 64-bit read.
std::uint64_t word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

// The first and one past the last byte where two rows differ, or {n, n} when
// they are equal; eight bytes a step (bytes in memory order: little-endian).
std::pair<std::size_t, std::size_t> Bitmap::differingBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    static_assert(std::endian::native == std::endian::little);
    // Past this point some byte differs, which is what lets the byte loops below stop without
    // checking bounds.
    if (std::memcmp(a, b, n) == 0) return {n, n};
    std::size_t lo = 0, hi = n;
    for (;;) {
        if (lo + 8 <= n) {
            const std::uint64_t d = word(a + lo) ^ word(b + lo);
            if (d == 0) {
                lo += 8;
                continue;
            }
            // The first byte in memory is the lowest of the word, so a lowest set bit of 19 means
            // two equal bytes come first.
            lo += std::size_t(std::countr_zero(d)) / 8;
        } else {
            while (a[lo] == b[lo]) ++lo;
        }
        break;
    }
    // The same search from the end. It can't pass lo, whose byte is known to differ, so hi stays
    // at least lo + 1.
    for (;;) {
        if (hi >= lo + 8) {
            const std::uint64_t d = word(a + hi - 8) ^ word(b + hi - 8);
            if (d == 0) {
                hi -= 8;
                continue;
            }
            hi -= std::size_t(std::countl_zero(d)) / 8;
        } else {
            while (a[hi - 1] == b[hi - 1]) --hi;
        }
        break;
    }
    return {lo, hi};
}

// Resolution is left out, as it doesn't affect pixels; replaceWith copies it separately. The last
// test checks this picture's own buffer, and replaceWith compares the other's size with it.
bool Bitmap::sameFormat(const Bitmap& o) const {
    return o.width_ == width_ && o.height_ == height_ && o.bitCount_ == bitCount_ && o.palette_ == palette_ &&
           std::equal(masks_, masks_ + 4, o.masks_) && o.hasMasks_ == hasMasks_ && o.stride_ == stride_ &&
           o.changed_.size() == changed_.size() && rows_.size() == stride_ * std::size_t(height_);
}

void Bitmap::fillSpan(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t v) {
    // Returning before the mark matters: an empty span at column 10 would otherwise stretch a
    // record of 0..2 up to 10.
    if (x0 >= x1) return;
    markColumns(y, x0, x1);
    std::uint8_t* r = rowData(y);
    const std::size_t n = std::size_t(x1 - x0);
    switch (bitCount_) {
    case 8: std::memset(r + x0, int(v & 0xFF), n); break;
    case 16:
    case 24:
    case 32: {
        // One pixel's bytes, then the span doubles by copying what is already there.
        const std::size_t bytes = std::size_t(bitCount_) / 8, total = n * bytes;
        std::uint8_t* d = r + std::size_t(x0) * bytes;
        for (std::size_t k = 0; k < bytes; ++k) d[k] = std::uint8_t(v >> (8 * k));
        // The step never exceeds what is done, so source and target don't overlap, and done stays
        // on a pixel boundary while copying continues. Five 24-bit pixels grow as 3, 6, 12, 15
        // bytes.
        for (std::size_t done = bytes; done < total;) {
            const std::size_t step = std::min(done, total - done);
            std::memcpy(d + done, d, step);
            done += step;
        }
        break;
    }
    // Pixels smaller than a byte share it with neighbours that must survive, so they are set
    // singly.
    default:
        for (std::int32_t x = x0; x < x1; ++x) setPixel(x, y, v);
    }
}

void Bitmap::markBytes(std::int32_t y, std::size_t lo, std::size_t hi) {
    // Bytes to the pixels they hold; the padding is zero in every picture.
    const std::size_t bits = std::size_t(bitCount_);
    // The start rounds down and the end up, so a partly changed pixel counts whole: at 24 bits,
    // byte 4 alone marks pixel 1. The cap at the width matters for sub-byte pixels: at 4 bits and
    // width 3, byte 1 would reach column 4.
    markColumns(y, std::int32_t(lo * 8 / bits),
                std::int32_t(std::min<std::size_t>((hi * 8 + bits - 1) / bits, std::size_t(width_))));
}

void Bitmap::replaceWith(Bitmap&& fresh) {
    if (!sameFormat(fresh) || fresh.rows_.size() != rows_.size()) {
        *this = std::move(fresh);
        return;
    }
    // A stride of 0 means no columns, and then there are no change records to mark.
    for (std::int32_t y = 0; y < height_ && stride_ > 0; ++y) {
        const auto [lo, hi] = differingBytes(row(y), fresh.row(y), stride_);
        if (lo < hi) markBytes(y, lo, hi);
    }
    // Swapped only after the comparison, which needs both sets of rows. Identity and marks not yet
    // cleared stay, so a view that has not caught up still sees the earlier changes.
    rows_.swap(fresh.rows_);
    xPelsPerMeter_ = fresh.xPelsPerMeter_;
    yPelsPerMeter_ = fresh.yPelsPerMeter_;
}

Rgb Bitmap::colorOf(std::uint32_t raw) const {
    switch (bitCount_) {
    case 24:
        return {std::uint8_t(raw >> 16), std::uint8_t(raw >> 8), std::uint8_t(raw)};
    case 16:
    case 32:
        return {extract(raw, masks_[0]), extract(raw, masks_[1]), extract(raw, masks_[2])};
    // Covers a short table as well as an empty one.
    default:
        // An index past the colour table reads as black.
        return raw < palette_.size() ? palette_[raw] : Rgb{};
    }
}

std::uint32_t Bitmap::encodeColor(Rgb c) const {
    switch (bitCount_) {
    case 24:
        return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
    case 16:
    case 32:
        // Drawn pixels are opaque where the picture has an alpha channel.
        return insert(c.r, masks_[0]) | insert(c.g, masks_[1]) | insert(c.b, masks_[2]) | masks_[3];
    default: {
        std::uint32_t best = 0;
        // -1 stands for no entry tried yet. The strict comparison below keeps the first of equally
        // near entries, and an empty table yields index 0.
        long bestDist = -1;
        for (size_t i = 0; i < palette_.size(); ++i) {
            long dr = long(palette_[i].r) - c.r, dg = long(palette_[i].g) - c.g, db = long(palette_[i].b) - c.b;
            long d = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = std::uint32_t(i);
                // An exact match can't be bettered, so the search ends early.
                if (d == 0) break;
            }
        }
        return best;
    }
    }
}

}  // namespace qvix
