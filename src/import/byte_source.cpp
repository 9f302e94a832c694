/*
 * Both sources hand out their bytes front to back, each read moving its own position on by the
 * amount it gave, so a caller repeats read until it returns 0.
 */
#include "import/byte_source.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

namespace qvix::importer {

FileBytes::FileBytes(const std::string& localPath) {
    if (const int err = file_.open(localPath)) throw QvixError(ioReasonInWords(err));
}

std::size_t FileBytes::read(char* out, std::size_t n) {
    iovec part{out, n};
    std::size_t got = 0;
    if (const int err = file_.readAt(offset_, &part, 1, got)) throw QvixError(ioReasonInWords(err));
    offset_ += got;
    return got;
}

std::size_t MemoryBytes::read(char* out, std::size_t n) {
    n = std::min(n, bytes_.size());
    // This also keeps memcpy away from an empty view, whose data pointer may be null.
    if (n == 0) return 0;
    std::memcpy(out, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

}  // namespace qvix::importer
