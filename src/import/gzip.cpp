/*
 * Decompresses gzip data through zlib, on demand. Each read inflates straight into the caller's
 * buffer, refilling a fixed input buffer whenever it runs dry and carrying on into a following
 * member. The whole-string functions repeat such reads until one comes back short, and refuse
 * output that passes their bound.
 */
#include "import/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/errors.h"

namespace qvix::importer {
namespace {

constexpr std::size_t InputSize = 1 << 16;

}  // namespace

std::string sizeText(std::uint64_t bytes) {
    return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB" : std::to_string(bytes) + " bytes";
}

bool isGzip(std::string_view head) {
    // Where char is signed, 0x8b would compare as a negative number and never match, hence the
    // casts.
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b;
}

struct Gunzip::Stream {
    z_stream z{};
    Stream() {
        // 16 + the largest window: a gzip wrapper only, never raw zlib data.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw QvixError("not enough memory to decompress it");
    }
    ~Stream() { inflateEnd(&z); }
};

// The source is held by reference and must outlive this object. The zeroed stream has no input
// yet, so the first read starts with a refill.
Gunzip::Gunzip(ByteSource& in) : in_(in), s_(std::make_unique<Stream>()), input_(new char[InputSize]) {}

Gunzip::~Gunzip() = default;

// What is left of the input moves to the front and more is read after it.
void Gunzip::refill() {
    // Callers come here with at most one byte left, so there is always room to ask for more; a
    // request for zero bytes would look like the end of the input.
    if (inputEnded_) return;
    z_stream& z = s_->z;
    const std::size_t kept = z.avail_in;
    if (kept) std::memmove(input_.get(), z.next_in, kept);
    const std::size_t got = in_.read(input_.get() + kept, InputSize - kept);
    inputEnded_ = got == 0;
    z.next_in = reinterpret_cast<unsigned char*>(input_.get());
    z.avail_in = static_cast<uInt>(kept + got);
}

std::size_t Gunzip::read(char* out, std::size_t n) {
    if (done_) return 0;
    z_stream& z = s_->z;
    // zlib counts in 32-bit units.
    n = std::min<std::size_t>(n, UINT_MAX);
    z.next_out = reinterpret_cast<unsigned char*>(out);
    z.avail_out = static_cast<uInt>(n);
    while (z.avail_out > 0) {
        if (z.avail_in == 0) refill();
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes.
            if (z.avail_in < 2) refill();
            if (!isGzip({reinterpret_cast<const char*>(z.next_in), z.avail_in})) {
                done_ = true;
                break;
            }
            // The reset keeps the input and output positions, so the next member's bytes follow
            // directly in the same buffer.
            if (inflateReset(&z) != Z_OK) throw QvixError("its gzip data are damaged");
            continue;
        }
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
            throw QvixError("its gzip data are damaged");
        if (rc == Z_MEM_ERROR) throw QvixError("not enough memory to decompress it");
        // Z_BUF_ERROR alone only means no progress was possible; it is fatal once the source has
        // nothing more to give.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && inputEnded_) throw QvixError("its gzip data are cut short");
    }
    return n - z.avail_out;
}

std::string gunzip(ByteSource& in, std::size_t bound, std::size_t sizeHint) {
    Gunzip z(in);
    std::string out;
    out.reserve(std::min(sizeHint, bound) + 1);
    constexpr std::size_t Chunk = 1 << 16;
    for (;;) {
        if (out.size() > bound) throw QvixError("it holds more than " + sizeText(bound) + " once decompressed");
        // One byte past the bound is allowed, to tell "exactly full" from "too long". With a bound
        // of 100000 the rooms are 65536, then 34465; filling both gives 100001 bytes, and the next
        // pass throws.
        const std::size_t before = out.size(), room = std::min(Chunk, bound + 1 - before);
        // Grown by doubling, but never beyond the bound.
        if (before + room > out.capacity()) out.reserve(std::min(bound + 1, std::max(before + room, 2 * out.capacity())));
        out.resize(before + room);
        const std::size_t got = z.read(out.data() + before, room);
        out.resize(before + got);
        if (got < room) break;
    }
    if (out.size() > bound) throw QvixError("it holds more than " + sizeText(bound) + " once decompressed");
    return out;
}

std::string gunzip(std::string_view bytes, std::size_t bound) {
    // The trailer's ISIZE (the last member's length mod 2^32) is a hint only.
    std::size_t isize = 0;
    if (bytes.size() >= 18) {
        const auto* t = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
        // Little-endian: 00 00 01 00 gives 65536.
        isize = std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
    }
    MemoryBytes in(bytes);
    return gunzip(in, bound, isize);
}

}  // namespace qvix::importer
