#include "system/view_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    std::string bytes;
    if (int err = readFileRaw(local, bytes)) throwErrno(err);

    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvix-view-XXXXXX";
    if (!::mkdtemp(folder.data())) throwErrno(errno);  // mkdtemp makes it 0700
    ViewCopy copy;
    copy.folder_ = folder;
    auto slash = local.rfind('/');
    std::string path = folder + "/" + (slash == std::string::npos ? local : local.substr(slash + 1));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throwErrno(errno);
    copy.path_ = path;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throwErrno(err);
        }
        p += n;
        left -= size_t(n);
    }
    if (::close(fd) != 0) throwErrno(errno);
    return copy;
}

ViewCopy::ViewCopy(ViewCopy&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), path_(std::exchange(other.path_, {})) {}

ViewCopy& ViewCopy::operator=(ViewCopy&& other) noexcept {
    if (this != &other) {
        this->~ViewCopy();
        folder_ = std::exchange(other.folder_, {});
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

ViewCopy::~ViewCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace qvix
