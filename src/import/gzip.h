#pragma once
// gzip-compressed bytes (RFC 1952), inflated through zlib: in pieces as they
// are read, or whole within a bound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "import/byte_source.h"

namespace qvix::importer {

// A size in messages: "256 MiB", or "1000 bytes" where it is no whole MiB.
std::string sizeText(std::uint64_t bytes);

// The gzip magic: 1F 8B.
bool isGzip(std::string_view head);

// The decompressed bytes of every gzip member in `in`, one after another, as
// gzip itself reads them; anything else after a member is ignored, as gzip
// does. Throws QvixError with the reason when the data are damaged or cut short.
class Gunzip : public ByteSource {
public:
    explicit Gunzip(ByteSource& in);
    ~Gunzip() override;
    Gunzip(const Gunzip&) = delete;
    Gunzip& operator=(const Gunzip&) = delete;
    std::size_t read(char* out, std::size_t n) override;

private:
    struct Stream;
    void refill();
    ByteSource& in_;
    std::unique_ptr<Stream> s_;
    std::unique_ptr<char[]> input_;
    bool inputEnded_ = false, done_ = false;
};

// All of them at once. Throws QvixError with the reason, also when they
// decompress to more than `bound` bytes. `sizeHint`: the expected size.
std::string gunzip(ByteSource& in, std::size_t bound, std::size_t sizeHint = 0);
std::string gunzip(std::string_view bytes, std::size_t bound);

}  // namespace qvix::importer
