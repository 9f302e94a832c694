#pragma once
// Bytes read in pieces, from a file or from memory, so that a reader of a large
// file never holds all of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/files.h"

namespace qvix::importer {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `n` bytes into `out`; fewer only at the end, 0 there. Throws
    // QvixError with the reason when the bytes cannot be read.
    virtual std::size_t read(char* out, std::size_t n) = 0;
};

class FileBytes : public ByteSource {
public:
    // Throws QvixError with the reason when the file cannot be opened.
    explicit FileBytes(const std::string& localPath);
    std::size_t read(char* out, std::size_t n) override;

private:
    InputFile file_;
    std::uint64_t offset_ = 0;
};

// The bytes must outlive the source.
class MemoryBytes : public ByteSource {
public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* out, std::size_t n) override;

private:
    std::string_view bytes_;
};

}  // namespace qvix::importer
