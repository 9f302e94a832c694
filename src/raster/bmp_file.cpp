// BMP files by path: loading reads the pixels straight into the picture,
// saving writes them from it; both go through the drive's path mapping.

#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "raster/bmp_codec.h"
#include "system/drive.h"
#include "system/files.h"

namespace qvix {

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
        const std::uint64_t off = ByteReader(head.view()).u32(10);
        if (off > got && off <= kMaxFileBytes) readHead(std::min(size, off));
    }
    Bitmap b;
    const Layout l = parse(ByteReader(head.view()), b);
    if (l.rle) {
        readHead(size);  // compressed rows are decoded from the whole file
        return decode(head.view());
    }

    const std::uint64_t bytes = b.stride_ * std::uint64_t(b.height_);
    if (l.offBits > size || bytes > size - l.offBits) cutShort();
    b.rows_.resize(std::size_t(bytes));
    // The rows are read straight to their places: a top-down file's in one
    // read, a bottom-up file's scattered to theirs, IOV_MAX rows a call.
    const std::size_t h = std::size_t(b.height_), stride = b.stride_;
    auto readInto = [&](std::uint64_t at, const iovec* parts, std::size_t count, std::size_t want) {
        if (file.readAt(at, parts, count, got) != 0) throw cannotOpen();
        if (got < want) cutShort();
    };
    if (bytes > 0 && l.topDown) {
        const iovec all{b.rows_.data(), std::size_t(bytes)};
        readInto(l.offBits, &all, 1, all.iov_len);
    } else if (bytes > 0) {
        std::vector<iovec> rows(std::min<std::size_t>(h, IOV_MAX));
        for (std::size_t first = 0; first < h; first += rows.size()) {
            rows.resize(std::min(rows.size(), h - first));
            for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = {b.rows_.data() + (h - 1 - first - r) * stride, stride};
            readInto(l.offBits + first * stride, rows.data(), rows.size(), rows.size() * stride);
        }
    }
    refuseIndexPastTable(b, clearSpareBits(b, mayIndexPastTable(b)));
    return b;
}

Bitmap Bitmap::load(std::string_view literal) { return BitmapCodec::load(literal); }

void Bitmap::reload(std::string_view literal) { replaceWith(load(literal)); }

// The pixels are written from the picture itself, its rows in the file's
// order: only the head needs putting together.
void Bitmap::save(std::string_view literal, Flush flush) const {
    const std::string head = BitmapCodec::encodeHead(*this);
    std::vector<std::string_view> parts = BitmapCodec::fileRows(*this);
    parts.insert(parts.begin(), head);
    std::string local;
    if (resolvePathRaw(literal, local) != 0 || replaceFileRaw(local, parts, flush) != 0)
        throw QvixError(cannotCreateFileMessage(std::string(literal)));
}

}  // namespace qvix
