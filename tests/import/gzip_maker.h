#pragma once
// gzip members made in the tests through zlib.

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qvix::test {

// One gzip member holding `repeat` copies of `bytes`, fed a copy at a time so
// that a large member never needs its plain bytes in memory.
inline std::string gzipped(std::string_view bytes, std::size_t repeat = 1) {
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out;
    char buf[1 << 16];
    for (std::size_t k = 0; k <= repeat; ++k) {
        const bool last = k == repeat;
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(last ? "" : bytes.data()));
        s.avail_in = last ? 0 : uInt(bytes.size());
        int rc;
        do {
            s.next_out = reinterpret_cast<Bytef*>(buf);
            s.avail_out = sizeof buf;
            rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf, sizeof buf - s.avail_out);
        } while (s.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    deflateEnd(&s);
    return out;
}

}  // namespace qvix::test
