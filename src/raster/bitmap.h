#pragma once
// BMP pictures, kept in their file's own row format so that an undrawn pixel
// is saved exactly as it was read, reading or saving one is a copy of rows,
// and the image control shows the rows themselves where the toolkit reads
// their format.

#include <climits>
#include <cstdint>
#include <string>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "system/files.h"

namespace qvix {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Allocates like std::allocator, but leaves new elements of a resize
// uninitialised: the decoder writes every pixel, and a vector would first set
// them all to zero.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Which pixels of a picture were written since a view last took its copy:
// per row, the columns lo..hi-1. The picture's identity says whether a view's
// copy came from this picture at all: it is new for every decoded, made or
// copied picture and moves with the pixels. The image control shows 8- and
// 24-bit rows as they are; of the other depths it converts only these pixels.
struct ChangedSpan {
    std::int32_t lo = INT32_MAX, hi = 0;
};

class PictureIdentity {
public:
    PictureIdentity() : id_(next()) {}
    PictureIdentity(const PictureIdentity&) : id_(next()) {}
    PictureIdentity& operator=(const PictureIdentity&) {
        id_ = next();
        return *this;
    }
    PictureIdentity(PictureIdentity&&) = default;
    PictureIdentity& operator=(PictureIdentity&&) = default;
    std::uint64_t id() const { return id_; }

private:
    static std::uint64_t next();
    std::uint64_t id_;
};

class Bitmap {
public:
    Bitmap() = default;

    // A blank picture (every raw pixel value 0). bitCount is 1, 4, 8, 16, 24 or 32;
    // indexed depths take `palette` (at most 2^bitCount entries, at least one).
    static Bitmap make(std::int32_t width, std::int32_t height, int bitCount,
                       std::vector<Rgb> palette = {});

    // Decodes BMP file bytes. Throws QvixError "Bitmap image is not valid" or
    // "Stream read error" (cut short).
    static Bitmap decode(std::string_view bytes);

    // BMP file bytes of this picture: same width, height, depth, colour table and
    // bit-field masks; always uncompressed, rows bottom-up. A picture with no
    // format (default-constructed) or past 4 GiB raises "Bitmap image is not valid".
    std::string encode() const;

    // Takes over the pixels of `fresh` (a reload of this picture). When both
    // have the same format, this keeps its identity and records the pixels that
    // differ as changed, so a view converts only those; otherwise this becomes
    // `fresh`, identity and all.
    void replaceWith(Bitmap&& fresh);

    // The same for the picture in a file: reads it (as load does) into this
    // picture, recording what differs; on an error this is left as it was.
    void reload(std::string_view literal);

    // Load and save by the program's literal path (resolved through the drive).
    // Errors: "Cannot open file <literal>", "Cannot create file <literal>", and
    // those of decode. save replaces the file crash-safely, and with
    // Flush::No without waiting for the disk (see replaceFileRaw).
    static Bitmap load(std::string_view literal);
    void save(std::string_view literal, Flush flush = Flush::ToDisk) const;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    int bitCount() const { return bitCount_; }  // also 2 for files read with 2 bits per pixel
    bool empty() const { return width_ == 0 || height_ == 0; }
    const std::vector<Rgb>& palette() const { return palette_; }

    // Raw pixel value in the file's format (colour index, packed 16/32-bit value,
    // or 0xRRGGBB for 24 bits); y counts from the top row. No bounds check.
    // setPixel keeps only the bits a pixel of this depth has.
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const {
        const std::uint8_t* r = row(y);
        const std::size_t i = std::size_t(x);
        switch (bitCount_) {
        case 8: return r[i];
        case 24: r += 3 * i; return std::uint32_t(r[0]) | (std::uint32_t(r[1]) << 8) | (std::uint32_t(r[2]) << 16);
        case 16: r += 2 * i; return std::uint32_t(r[0]) | (std::uint32_t(r[1]) << 8);
        case 32:
            r += 4 * i;
            return std::uint32_t(r[0]) | (std::uint32_t(r[1]) << 8) | (std::uint32_t(r[2]) << 16) | (std::uint32_t(r[3]) << 24);
        default: {
            const unsigned bits = unsigned(bitCount_), perByte = 8u / bits;
            const unsigned shift = 8u - bits * (1u + unsigned(i % perByte));
            return (r[i / perByte] >> shift) & ((1u << bits) - 1u);
        }
        }
    }
    void setPixel(std::int32_t x, std::int32_t y, std::uint32_t v) {
        markColumns(y, x, x + 1);
        std::uint8_t* r = rowData(y);
        const std::size_t i = std::size_t(x);
        switch (bitCount_) {
        case 8: r[i] = std::uint8_t(v); break;
        case 24: r += 3 * i; r[0] = std::uint8_t(v), r[1] = std::uint8_t(v >> 8), r[2] = std::uint8_t(v >> 16); break;
        case 16: r += 2 * i; r[0] = std::uint8_t(v), r[1] = std::uint8_t(v >> 8); break;
        case 32:
            r += 4 * i;
            r[0] = std::uint8_t(v), r[1] = std::uint8_t(v >> 8), r[2] = std::uint8_t(v >> 16), r[3] = std::uint8_t(v >> 24);
            break;
        default: {
            const unsigned bits = unsigned(bitCount_), perByte = 8u / bits, mask = (1u << bits) - 1u;
            const unsigned shift = 8u - bits * (1u + unsigned(i % perByte));
            std::uint8_t& b = r[i / perByte];
            b = std::uint8_t((b & ~(mask << shift)) | ((v & mask) << shift));
        }
        }
    }

    // setPixel(x, y, v) for x in [x0, x1), done a row at a time. No bounds check.
    void fillSpan(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t v);

    // The pixels of row y (from the top) as the file stores them: BMP's own
    // row format (24 bits as blue, green, red; sub-byte pixels leftmost in the
    // high bits), padding and unused bits zero. Rows lie top-down in memory,
    // stride() bytes apart, as the toolkit's images hold theirs.
    const std::uint8_t* row(std::int32_t y) const { return rows_.data() + std::size_t(y) * stride_; }
    std::size_t stride() const { return stride_; }

    // The record of changed pixels (see ChangedSpan), one span a row.
    std::uint64_t identity() const { return identity_.id(); }
    const ChangedSpan& changed(std::int32_t y) const { return changed_[std::size_t(y)]; }
    void clearChanges() {
        for (ChangedSpan& c : changed_) c = ChangedSpan{};
    }

    // The colour a raw value stands for, and the raw value that draws a colour
    // (the nearest colour-table entry for indexed pictures, first of equals).
    Rgb colorOf(std::uint32_t raw) const;
    std::uint32_t encodeColor(Rgb c) const;
    Rgb color(std::int32_t x, std::int32_t y) const { return colorOf(pixel(x, y)); }

    // Bit-field masks of 16- and 32-bit pictures (the defaults when the file had none).
    std::uint32_t redMask() const { return masks_[0]; }
    std::uint32_t greenMask() const { return masks_[1]; }
    std::uint32_t blueMask() const { return masks_[2]; }
    std::uint32_t alphaMask() const { return masks_[3]; }

private:
    // Bytes of one stored row: rows are padded to a multiple of 4 bytes.
    static std::uint64_t rowStride(std::uint64_t width, int bits) { return (width * std::uint64_t(bits) + 31) / 32 * 4; }
    // The bit-field masks a picture of this depth has when its file names none.
    void useDefaultMasks();
    bool sameFormat(const Bitmap& o) const;
    static std::pair<std::size_t, std::size_t> differingBytes(const std::uint8_t* a, const std::uint8_t* b,
                                                              std::size_t n);
    void markBytes(std::int32_t y, std::size_t lo, std::size_t hi);
    std::uint8_t* rowData(std::int32_t y) { return const_cast<std::uint8_t*>(row(y)); }
    // Adds the columns lo..hi-1 of row y to its record of changed pixels.
    void markColumns(std::int32_t y, std::int32_t lo, std::int32_t hi) {
        ChangedSpan& c = changed_[std::size_t(y)];
        c.lo = lo < c.lo ? lo : c.lo;
        c.hi = hi > c.hi ? hi : c.hi;
    }

    std::int32_t width_ = 0, height_ = 0;
    int bitCount_ = 0;
    std::vector<Rgb> palette_;
    std::uint32_t masks_[4] = {0, 0, 0, 0};
    bool hasMasks_ = false;  // the file spelled out its masks (BI_BITFIELDS)
    std::int32_t xPelsPerMeter_ = 0, yPelsPerMeter_ = 0;
    std::size_t stride_ = 0;
    // Top-down, stride_ bytes per row.
    std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> rows_;
    std::vector<ChangedSpan> changed_;  // height_ entries, none without columns
    PictureIdentity identity_;
    friend class BitmapCodec;
};

}  // namespace qvix
