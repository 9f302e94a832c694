#pragma once
// A private copy of a file, handed to an outside viewer so that nothing the
// viewer does can reach the original.

#include <string>
#include <string_view>

namespace qvix {

class ViewCopy {
public:
    // Copies the file at a literal path into a new folder of the user's
    // temporary folder that only the user can enter; the copy keeps the
    // original's name, so the desktop picks the viewer by its type.
    // Raises the I/O errors of reading the original; a failed copy leaves
    // no folder behind.
    static ViewCopy make(std::string_view literal);

    ViewCopy(ViewCopy&& other) noexcept;
    ViewCopy& operator=(ViewCopy&&) = delete;
    ViewCopy(const ViewCopy&) = delete;
    ViewCopy& operator=(const ViewCopy&) = delete;
    ~ViewCopy();  // removes the copy and its folder

    const std::string& path() const { return path_; }

private:
    ViewCopy() = default;
    std::string folder_, path_;
};

}  // namespace qvix
