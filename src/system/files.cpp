#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <climits>
#include <cstdlib>

#include "system/drive.h"
#include "base/errors.h"

namespace qvix {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Follows a chain of symbolic links to the path that is finally written.
int followLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return errno;
        std::string target(buf, size_t(n));
        if (target.empty() || target[0] != '/') {
            auto slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + target;
        }
        path = target;
    }
    return ELOOP;
}

int writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= size_t(n);
    }
    return 0;
}

}  // namespace

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

int InputFile::open(const std::string& local) {
    fd_ = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EACCES;
    size_ = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    return 0;
}

int InputFile::readAt(std::uint64_t offset, const iovec* parts, std::size_t count, std::size_t& got) {
    got = 0;
    // One call takes at most IOV_MAX parts, and may stop inside one.
    std::vector<iovec> left(parts, parts + count);
    std::size_t first = 0;
    while (first < left.size() && left[first].iov_len == 0) ++first;
    while (first < left.size()) {
        const int n = int(std::min<std::size_t>(left.size() - first, IOV_MAX));
        const ssize_t r = ::preadv(fd_, left.data() + first, n, off_t(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return 0;
        got += std::size_t(r);
        for (std::size_t done = std::size_t(r); done > 0;) {
            iovec& p = left[first];
            const std::size_t take = std::min(done, p.iov_len);
            p.iov_base = static_cast<char*>(p.iov_base) + take;
            p.iov_len -= take;
            done -= take;
            if (p.iov_len == 0) ++first;
        }
        while (first < left.size() && left[first].iov_len == 0) ++first;
    }
    return 0;
}

void FileBytes::resize(std::size_t n) {
    if (n > capacity_) {
        std::unique_ptr<char[]> grown(new char[n]);  // not value-initialised
        if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = n;
    }
    size_ = n;
}

void FileBytes::append(const char* p, std::size_t n) {
    const std::size_t old = size_;
    if (old + n > capacity_) {
        // Doubling keeps a file that grows while it is read linear to read.
        const std::size_t want = std::max(old + n, 2 * capacity_);
        const std::size_t keep = size_;
        resize(want);
        size_ = keep;
    }
    std::memcpy(data_.get() + old, p, n);
    size_ = old + n;
}

namespace {

// The whole file into `out`, a std::string or FileBytes.
template <class Buffer>
int readWhole(const std::string& local, Buffer& out) {
    InputFile f;
    if (int err = f.open(local)) return err;
    // Straight into the result at the size the file has now; a file that
    // shrinks meanwhile ends early, one that grows is read on to its end.
    // Read in sequence, not by position, so that a pipe reads too.
    const std::size_t size = std::size_t(f.size());
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(f.fd(), out.data() + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.resize(got);
            return errno;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    out.resize(got);
    if (got < size) return 0;
    char more[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd(), more, sizeof more);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.append(more, std::size_t(n));
    }
}

}  // namespace

int readFileRaw(const std::string& local, std::string& out) { return readWhole(local, out); }

int readFileRaw(const std::string& local, FileBytes& out) { return readWhole(local, out); }

int replaceFileRaw(const std::string& local, std::string_view bytes) {
    return replaceFileRaw(local, std::span<const std::string_view>(&bytes, 1));
}

int replaceFileRaw(const std::string& local, std::span<const std::string_view> parts) {
    std::string target = local;
    if (int err = followLinks(target)) return err;

    mode_t mode;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if ((st.st_mode & 0222) == 0) return EACCES;
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        return errno;
    }

    auto slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    Fd f;
    f.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (f.fd < 0) return errno;
    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return err;
    };
    if (::fchmod(f.fd, mode) != 0) return fail(errno);
    for (std::string_view part : parts)
        if (int err = writeAll(f.fd, part)) return fail(err);
    if (::fsync(f.fd) != 0) return fail(errno);
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
    return 0;
}

std::string readFile(std::string_view literal) {
    std::string local = resolvePath(literal);
    std::string out;
    if (int err = readFileRaw(local, out)) throwErrno(err);
    return out;
}

void readFile(std::string_view literal, FileBytes& out) {
    std::string local = resolvePath(literal);
    if (int err = readFileRaw(local, out)) throwErrno(err);
}

void replaceFile(std::string_view literal, std::string_view bytes) {
    std::string local = resolvePath(literal);
    if (int err = replaceFileRaw(local, bytes)) throwErrno(err);
}

}  // namespace qvix
