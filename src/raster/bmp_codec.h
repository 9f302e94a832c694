#pragma once
// The BMP codec's insides, shared by the reader of bytes (bmp_codec.cpp) and the
// reader and writer of files by path (bmp_file.cpp). Private to raster/.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "raster/bitmap.h"

namespace qvix {

// No picture needs more than this for its pixels (64 Mi pixels at 4 bytes),
// and no header size field may claim more than a file of such a picture holds.
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(256) << 20;
inline constexpr std::uint64_t kMaxFileBytes = kMaxPixelBytes + (std::uint64_t(1) << 20);

// The headers and the colour table of an indexed picture lie in the first
// 14 + 124 + 16 + 256 * 4 bytes of a file.
inline constexpr std::size_t kHeadBytes = 4096;

[[noreturn]] inline void notValid() { throw QvixError(MsgBitmapInvalid); }
[[noreturn]] inline void cutShort() { throw QvixError(MsgStreamRead); }

// The file's bytes, read little-endian with bounds checks: a read past the end
// is a file cut short.
class ByteReader {
public:
    explicit ByteReader(std::string_view s) : p_(reinterpret_cast<const unsigned char*>(s.data())), n_(s.size()) {}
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

class BitmapCodec {
public:
    static Bitmap decode(std::string_view bytes);
    static std::string encode(const Bitmap& b);
    // The file's bytes before the pixels: headers, masks and colour table.
    static std::string encodeHead(const Bitmap& b);
    // The stored rows in the file's order, bottom-up.
    static std::vector<std::string_view> fileRows(const Bitmap& b);

    static Bitmap load(std::string_view literal);

private:
    struct Layout {
        std::uint64_t offBits;
        bool topDown, rle;
    };
    // Checks the headers and takes the picture's format and colour table.
    static Layout parse(const ByteReader& in, Bitmap& b);
    // Only a colour table shorter than the depth allows can be passed by an index.
    static bool mayIndexPastTable(const Bitmap& b);
    // Refuses a picture whose largest colour index (found when mayIndexPastTable)
    // lies past its colour table: such an index names no colour.
    static void refuseIndexPastTable(const Bitmap& b, std::uint32_t largestIndex);
    static std::uint32_t clearSpareBits(Bitmap& b, bool findLargest);
    static std::uint32_t readRows(Bitmap& b, const unsigned char* data, bool topDown, bool findLargest);
    static void readRle(Bitmap& b, const ByteReader& in, std::uint64_t start);
};

}  // namespace qvix
