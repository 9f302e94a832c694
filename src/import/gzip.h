#pragma once
// gzip-compressed bytes (RFC 1952), inflated through zlib within a bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvix::importer {

// A size in messages: "256 MiB", or "1000 bytes" where it is no whole MiB.
std::string sizeText(std::uint64_t bytes);

// The gzip magic: 1F 8B.
bool isGzip(std::string_view head);

// The decompressed bytes of every gzip member in `bytes`, one after another,
// as gzip itself reads them. Throws QvixError with the reason when the data are
// damaged or cut short, or when they decompress to more than `bound` bytes.
std::string gunzip(std::string_view bytes, std::size_t bound);

}  // namespace qvix::importer
