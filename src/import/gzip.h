#pragma once
// gzip-compressed bytes (RFC 1952), inflated through zlib within a bound.

#include <cstddef>
#include <string>
#include <string_view>

namespace qvix::importer {

// The gzip magic: 1F 8B.
bool isGzip(std::string_view head);

// The decompressed bytes of every gzip member in `bytes`, one after another,
// as gzip itself reads them. Throws QvixError with the reason when the data are
// damaged or cut short, or when they decompress to more than `bound` bytes.
std::string gunzip(std::string_view bytes, std::size_t bound);

}  // namespace qvix::importer
