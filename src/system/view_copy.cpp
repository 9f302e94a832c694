/*
 * Copies a file into a fresh folder under $TMPDIR, or /tmp when that is unset or empty, and ties
 * both to one object whose destructor removes them.
 */
#include "system/view_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "system/drive.h"
#include "base/errors.h"
#include "system/files.h"

namespace qvix {

ViewCopy ViewCopy::make(std::string_view literal) {
    std::string local = resolvePath(literal);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvix-view-XXXXXX";
    if (!::mkdtemp(folder.data())) throwErrno(errno);  // mkdtemp makes it 0700
    ViewCopy copy;
    // Set before the copy, so that a throw below lets the destructor remove the still empty
    // folder.
    copy.folder_ = folder;
    auto slash = local.rfind('/');
    std::string path = folder + "/" + (slash == std::string::npos ? local : local.substr(slash + 1));
    if (int err = copyFileRaw(local, path, 0600)) throwErrno(err);
    copy.path_ = path;
    return copy;
}

// The source's strings are emptied, so its destructor removes nothing.
ViewCopy::ViewCopy(ViewCopy&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), path_(std::exchange(other.path_, {})) {}

ViewCopy::~ViewCopy() {
    // The file goes first, as rmdir takes only an empty folder.
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace qvix
