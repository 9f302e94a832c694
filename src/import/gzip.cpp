#include "import/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "base/errors.h"

namespace qvix::importer {
namespace {

struct Inflater {
    z_stream s{};
    Inflater() {
        // 16 + the largest window: a gzip wrapper only, never raw zlib data.
        if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) throw QvixError("not enough memory to decompress it");
    }
    ~Inflater() { inflateEnd(&s); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

std::string sizeText(std::uint64_t bytes) {
    return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB" : std::to_string(bytes) + " bytes";
}

bool isGzip(std::string_view head) {
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b;
}

std::string gunzip(std::string_view bytes, std::size_t bound) {
    Inflater z;
    std::string out;
    // The trailer's ISIZE (the last member's length mod 2^32) is a hint only.
    if (bytes.size() >= 18) {
        const auto* t = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
        const std::size_t isize = std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
        out.reserve(std::min(isize, bound) + 1);
    }
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    constexpr std::size_t Chunk = 1 << 16;
    for (;;) {
        // zlib counts in 32-bit units: the input is handed over in slices.
        if (z.s.avail_in == 0) {
            const std::size_t take = std::min<std::size_t>(left, UINT_MAX);
            z.s.next_in = const_cast<unsigned char*>(next);
            z.s.avail_in = static_cast<uInt>(take);
            next += take;
            left -= take;
        }
        if (out.size() >= bound + 1) throw QvixError("it holds more than " + sizeText(bound) + " once decompressed");
        const std::size_t room = std::min(Chunk, bound + 1 - out.size());
        const std::size_t before = out.size();
        // Grown by doubling, but never beyond the bound.
        if (before + room > out.capacity()) out.reserve(std::min(bound + 1, std::max(before + room, 2 * out.capacity())));
        out.resize(before + room);
        z.s.next_out = reinterpret_cast<unsigned char*>(out.data() + before);
        z.s.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z.s, Z_NO_FLUSH);
        out.resize(before + room - z.s.avail_out);
        if (rc == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes; anything else after
            // the end is ignored, as gzip does with trailing bytes.
            const std::string_view rest(reinterpret_cast<const char*>(z.s.next_in), z.s.avail_in);
            if (!(isGzip(rest) || (rest.empty() && left >= 2 && isGzip({reinterpret_cast<const char*>(next), 2}))))
                break;
            if (inflateReset(&z.s) != Z_OK) throw QvixError("its gzip data are damaged");
            continue;
        }
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
            throw QvixError("its gzip data are damaged");
        if (rc == Z_MEM_ERROR) throw QvixError("not enough memory to decompress it");
        if (rc == Z_BUF_ERROR && z.s.avail_in == 0 && left == 0) throw QvixError("its gzip data are cut short");
    }
    if (out.size() > bound) throw QvixError("it holds more than " + sizeText(bound) + " once decompressed");
    return out;
}

}  // namespace qvix::importer
