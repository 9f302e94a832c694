#pragma once
// Whole-file reads and crash-safe replacement of files.

#include <string>
#include <string_view>

namespace qvix {

// Reads the whole file at a local path into `out`; returns 0 or an errno value.
int readFileRaw(const std::string& local, std::string& out);

// Replaces the file at a local path with `bytes`: a new file in the same folder
// is written, flushed to disk and renamed over the old one, so a failure at any
// point leaves the old file as it was. A symbolic link is followed and its
// target replaced; the old file's permission bits are kept. A target without
// any write permission bit is refused with EACCES before anything is written,
// whoever runs the program. Returns 0 or an errno value.
int replaceFileRaw(const std::string& local, std::string_view bytes);

// The same for a literal path of the program, raising the I/O error messages.
std::string readFile(std::string_view literal);
void replaceFile(std::string_view literal, std::string_view bytes);

}  // namespace qvix
