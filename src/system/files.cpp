#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "system/drive.h"
#include "base/errors.h"

namespace qvix {

std::function<void(const std::string& path)> beforeBackupNameForTest;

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

// The parts one after the other, gathered into as few calls as the system
// takes: a picture is written row by row, and each call costs far more here
// than the copy of a row.
int writeParts(int fd, std::span<const std::string_view> parts) {
    constexpr std::size_t MaxGathered = 1024;  // IOV_MAX on Linux
    std::size_t next = 0, done = 0;  // the first part not wholly written, and how much of it is
    while (next < parts.size()) {
        iovec gathered[MaxGathered];
        int count = 0;
        for (std::size_t i = next; i < parts.size() && std::size_t(count) < MaxGathered; ++i) {
            const std::string_view part = i == next ? parts[i].substr(done) : parts[i];
            if (!part.empty()) gathered[count++] = {const_cast<char*>(part.data()), part.size()};
        }
        if (count == 0) return 0;
        const ssize_t n = ::writev(fd, gathered, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        for (std::size_t left = std::size_t(n); next < parts.size();) {
            const std::size_t rest = parts[next].size() - done;
            if (left < rest) {
                done += left;
                break;
            }
            left -= rest;
            ++next;
            done = 0;
        }
    }
    return 0;
}

int writeAll(int fd, std::string_view bytes) { return writeParts(fd, std::span<const std::string_view>(&bytes, 1)); }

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

namespace {

// The split of a path into its folder and its last component.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncFolder(const std::string& folder) {
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
}

// Gives a new file the old one's owner and group. Only a process that may
// change owners (root) can give it away; anyone may keep a group they are in.
// Where neither is allowed the file stays this user's, as any new file would.
void keepOwner(int fd, const struct stat& old) {
    struct stat now;
    if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid)) return;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
    if (now.st_gid != old.st_gid) (void)::fchown(fd, uid_t(-1), old.st_gid);
}

// Copies the rest of `in` to `out` through a buffer of fixed size.
int copyContent(int in, int out) {
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, piece, sizeof piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (int err = writeAll(out, std::string_view(piece, std::size_t(n)))) return err;
    }
}

// Fills the new file `out` with the bytes of `from`, with `mode` and, when
// `old` is given, that file's owner, group and modification time.
int fillCopy(const std::string& from, int out, mode_t mode, const struct stat* old, Flush flush) {
    InputFile in;
    if (int err = in.open(from)) return err;
    // Owner first: a change of owner clears the set-id bits that fchmod sets.
    if (old) keepOwner(out, *old);
    if (::fchmod(out, mode) != 0) return errno;
    if (int err = copyContent(in.fd(), out)) return err;
    if (old) {
        const timespec times[2] = {{0, UTIME_OMIT}, old->st_mtim};
        if (::futimens(out, times) != 0) return errno;
    }
    if (flush != Flush::No && ::fsync(out) != 0) return errno;
    return 0;
}

// A new file `to` holding the bytes of `from` (see fillCopy). On failure
// nothing is left at `to`.
int createCopy(const std::string& from, const std::string& to, mode_t mode, const struct stat* old, Flush flush) {
    Fd out;
    out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out.fd < 0) return errno;
    int err = fillCopy(from, out.fd, mode, old, flush);
    if (::close(std::exchange(out.fd, -1)) != 0 && err == 0) err = errno;
    if (err) ::unlink(to.c_str());
    return err;
}

// Renames `from` to `to` unless `to` exists (EEXIST then). Where the file
// system cannot make the kernel check, the check is ours, made under the
// folder's lock.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The file a replacement writes, as found before anything is written.
struct Target {
    std::string path;  // symbolic links followed
    bool exists = false;
    struct stat st {};
    mode_t mode = 0;
};

int findTarget(const std::string& local, Target& t) {
    t.path = local;
    if (int err = followLinks(t.path)) return err;
    if (::stat(t.path.c_str(), &t.st) == 0) {
        if (S_ISDIR(t.st.st_mode)) return EISDIR;
        // A file without any write bit is read-only even to root.
        if ((t.st.st_mode & 0222) == 0) return EACCES;
        // The rename needs only the folder's permission; whether this user
        // may change the file is the kernel's answer for the file itself.
        if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
        t.exists = true;
        t.mode = t.st.st_mode & 07777;
    } else if (errno == ENOENT) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        t.mode = 0666 & ~mask;
    } else {
        return errno;
    }
    return 0;
}

// Whether `entry` is a name writeTemp gives for `name`: "." + name + "." and
// the six letters or digits that mkostemp puts in place of XXXXXX.
bool isTempName(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 8 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[name.size() + 1] != '.')
        return false;
    return std::all_of(entry.end() - 6, entry.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// A rewrite ended between writing its new file and renaming it (killed, or
// the power gone) leaves that file behind, as large as the data file. One of
// them older than a minute belongs to no rewrite still going on, since every
// write of it renews its time, so it is removed. Done before each replace
// (the start-up's save of the working image among them) rather than as a
// sweep of its own: one read of a small folder beside the writes that make up
// a replace.
void removeStaleTemps(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    constexpr time_t StaleAfter = 60;
    while (dirent* e = ::readdir(dir)) {
        if (!isTempName(e->d_name, name)) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now.tv_sec - st.st_mtim.tv_sec > StaleAfter ||
            (now.tv_sec - st.st_mtim.tv_sec == StaleAfter && now.tv_nsec > st.st_mtim.tv_nsec))
            (void)::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// Writes the whole content into the open file `fd`; 0 or an errno value.
using Fill = std::function<int(int fd)>;

// The pieces `next` makes, one after the other, through one piece's memory.
int writePieces(int fd, const NextPiece& next) {
    std::string piece;
    for (;;) {
        piece.clear();
        if (!next(piece)) return 0;
        if (int err = writeAll(fd, piece)) return err;
    }
}

// Writes what `fill` writes to a new file beside the target, flushed as
// `flush` says, with the target's mode, owner and group; `temp` names it.
// Nothing is left of it when `fill` fails or throws.
int writeTemp(const Target& t, const Fill& fill, std::string& temp, Flush flush = Flush::ToDisk) {
    removeStaleTemps(folderOf(t.path), nameOf(t.path));
    temp = folderOf(t.path) + "/." + nameOf(t.path) + ".XXXXXX";
    Fd f;
    f.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (f.fd < 0) return errno;
    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return err;
    };
    if (t.exists) keepOwner(f.fd, t.st);
    if (::fchmod(f.fd, t.mode) != 0) return fail(errno);
    int err;
    try {
        err = fill(f.fd);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (err) return fail(err);
    if (flush != Flush::No && ::fsync(f.fd) != 0) return fail(errno);
    const int fd = std::exchange(f.fd, -1);
    if (::close(fd) != 0) return fail(errno);
    return 0;
}

int renameOver(const std::string& temp, const Target& t, Flush flush = Flush::ToDisk) {
    if (::rename(temp.c_str(), t.path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return err;
    }
    if (flush == Flush::ToDisk) syncFolder(folderOf(t.path));
    return 0;
}

// The N of `entry` when it is `name` + ".~N~" without regard to case. Leading
// zeros count for nothing; a number past 2^64-1 is no backup.
std::optional<std::uint64_t> backupNumber(std::string_view entry, std::string_view name) {
    if (entry.size() < name.size() + 4 || !equalsNoCase(entry.substr(0, name.size()), name)) return {};
    std::string_view rest = entry.substr(name.size());
    if (!rest.starts_with(".~") || !rest.ends_with("~")) return {};
    rest = rest.substr(2, rest.size() - 3);
    if (rest.empty()) return {};
    std::uint64_t n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return {};
        const std::uint64_t d = std::uint64_t(c - '0');
        if (n > (UINT64_MAX - d) / 10) return {};
        n = n * 10 + d;
    }
    return n;
}

using Backups = std::vector<std::pair<std::uint64_t, std::string>>;

// The backups of `name` in `folder`, lowest number first; 0 or an errno value.
int listBackups(const std::string& folder, const std::string& name, Backups& found) {
    found.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return errno;
    while (dirent* e = ::readdir(dir))
        if (auto n = backupNumber(e->d_name, name)) found.emplace_back(*n, e->d_name);
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return 0;
}

// The number of the next backup: one past the highest backup number that can
// be counted past. A number can be counted past when the one after it is free
// and below 2^64-1, which could not be counted past in its turn; so no backup
// found, whatever its number, makes the next one's name taken. Normally that
// is one past the highest; backups left out (only names made by hand reach
// so far) are left as they are.
std::uint64_t nextBackupNumber(const Backups& existing) {
    auto taken = [&](std::uint64_t n) {
        const auto at = std::lower_bound(existing.begin(), existing.end(), std::pair(n, std::string()));
        return at != existing.end() && at->first == n;
    };
    for (auto it = existing.rbegin(); it != existing.rend(); ++it)
        if (it->first < UINT64_MAX - 1 && !taken(it->first + 1)) return it->first + 1;
    return 1;
}

// Makes `made` a second name of the target's bytes: a hard link, or a copy
// written under a temporary name and renamed to it, so that a backup's name
// never holds part of a file. EEXIST when the name is taken.
int linkOrCopy(const Target& t, const std::string& folder, const std::string& name, const std::string& made) {
    if (::link(t.path.c_str(), made.c_str()) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // Some file systems have no hard links, and a target reached through a
    // symbolic link may be on another one: a flushed copy keeps the bytes.
    std::string temp = folder + "/." + name + ".XXXXXX";
    Fd out;
    out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out.fd < 0) return errno;
    int err = fillCopy(t.path, out.fd, t.mode, &t.st, Flush::ToDisk);
    if (::close(std::exchange(out.fd, -1)) != 0 && err == 0) err = errno;
    if (err == 0) err = renameNoReplace(temp, made);
    if (err) ::unlink(temp.c_str());
    return err;
}

// Keeps the old bytes of the target under the next backup name beside
// `local`; `made` names the backup and `number` is its number. A name taken
// after the folder was read (by a program that does not take the lock) is
// passed over for the next.
int makeBackup(const std::string& local, const Target& t, std::string& made, std::uint64_t& number) {
    const std::string folder = folderOf(local), name = nameOf(local);
    Backups existing;
    if (int err = listBackups(folder, name, existing)) return err;
    number = nextBackupNumber(existing);
    for (int tries = 0;; ++tries) {
        made = folder + "/" + name + ".~" + std::to_string(number) + "~";
        if (beforeBackupNameForTest) beforeBackupNameForTest(made);
        const int err = linkOrCopy(t, folder, name, made);
        if (err == 0) break;
        if (err != EEXIST || tries == 100 || number >= UINT64_MAX - 2) return err;
        ++number;
    }
    syncFolder(folder);
    return 0;
}

// The ten newest are the ten highest numbers up to the backup just made (or,
// when none was made, below the number the next would take). Backups above
// it were left out of the numbering, so their age is unknown: they are left
// alone, neither counted among the ten nor removed.
void removeOldBackups(const std::string& local, std::optional<std::uint64_t> made) {
    const std::string folder = folderOf(local);
    Backups existing;
    if (listBackups(folder, nameOf(local), existing) != 0) return;
    const std::uint64_t newest = made ? *made : nextBackupNumber(existing) - 1;
    const auto inOrder = std::upper_bound(existing.begin(), existing.end(), newest,
                                          [](std::uint64_t n, const auto& b) { return n < b.first; });
    const std::size_t count = std::size_t(inOrder - existing.begin());
    if (count <= std::size_t(KeptBackups)) return;
    const std::size_t excess = count - std::size_t(KeptBackups);
    for (std::size_t i = 0; i < excess; ++i) (void)::unlink((folder + "/" + existing[i].second).c_str());
}

}  // namespace

int replaceFileRaw(const std::string& local, std::string_view bytes) {
    return replaceFileRaw(local, std::span<const std::string_view>(&bytes, 1));
}

int replaceFileRaw(const std::string& local, std::span<const std::string_view> parts, Flush flush) {
    Target t;
    if (int err = findTarget(local, t)) return err;
    std::string temp;
    if (int err = writeTemp(t, [&](int fd) { return writeParts(fd, parts); }, temp, flush)) return err;
    return renameOver(temp, t, flush);
}

namespace {

// The advisory lock on a folder that replacements keeping backups take, held
// while this lives.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // lets the lock go
    }

    // 0, or ReplaceBusy once the lock has been taken by another for
    // ReplaceWaitMs. A folder that cannot be opened or locked is left to the
    // replacement's own errors.
    int take(const std::string& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return 0;
        timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return 0;
            timespec now;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long long waitedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waitedMs >= ReplaceWaitMs) return ReplaceBusy;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    int fd_ = -1;
};

}  // namespace

namespace {

int replaceKeepingBackups(const std::string& local, const Fill& fill, const BeforeRename& beforeRename) {
    FolderLock lock;
    if (int err = lock.take(folderOf(local))) return err;
    Target t;
    if (int err = findTarget(local, t)) return err;
    // The new bytes first: a write that fails leaves no backup to clear away.
    std::string temp;
    if (int err = writeTemp(t, fill, temp)) return err;
    std::string backup;
    std::optional<std::uint64_t> number;
    if (t.exists) {
        number.emplace();
        if (int err = makeBackup(local, t, backup, *number)) {
            ::unlink(temp.c_str());
            return err;
        }
    }
    if (beforeRename) {
        PendingReplace pending{folderOf(local), nameOf(local), 0, {}, number};
        struct stat st;
        if (::stat(temp.c_str(), &st) == 0) {
            pending.size = std::uint64_t(st.st_size);
            pending.time = st.st_mtim;
        }
        beforeRename(pending);
    }
    if (int err = renameOver(temp, t)) {
        if (!backup.empty()) ::unlink(backup.c_str());
        return err;
    }
    // What beforeRename wrote beside the path is flushed with the rename.
    if (folderOf(local) != folderOf(t.path)) syncFolder(folderOf(local));
    removeOldBackups(local, number);
    return 0;
}

}  // namespace

int replaceFileKeepingBackupsRaw(const std::string& local, std::span<const std::string_view> parts,
                                 const BeforeRename& beforeRename) {
    return replaceKeepingBackups(local, [&](int fd) { return writeParts(fd, parts); }, beforeRename);
}

int replaceFileKeepingBackupsRaw(const std::string& local, const NextPiece& next, const BeforeRename& beforeRename) {
    return replaceKeepingBackups(local, [&](int fd) { return writePieces(fd, next); }, beforeRename);
}

int listBackupFiles(const std::string& local, std::vector<BackupFile>& found) {
    found.clear();
    const std::string folder = folderOf(local);
    Backups backups;
    if (int err = listBackups(folder, nameOf(local), backups)) return err;
    for (const auto& [n, name] : backups) found.push_back({n, folder + "/" + name});
    return 0;
}

int copyFileRaw(const std::string& from, const std::string& to, unsigned mode) {
    return createCopy(from, to, mode_t(mode), nullptr, Flush::No);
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

namespace {

void raiseReplaceError(std::string_view literal, int err) {
    if (err == ReplaceBusy)
        throw QvixError(std::string(literal) + " is being replaced by another window; nothing was written.");
    if (err) throwErrno(err);
}

}  // namespace

void replaceFileKeepingBackups(std::string_view literal, std::string_view bytes, const BeforeRename& beforeRename) {
    const std::string local = resolvePath(literal);
    raiseReplaceError(literal, replaceFileKeepingBackupsRaw(local, std::span<const std::string_view>(&bytes, 1), beforeRename));
}

void replaceFileKeepingBackups(std::string_view literal, const NextPiece& next, const BeforeRename& beforeRename) {
    const std::string local = resolvePath(literal);
    raiseReplaceError(literal, replaceFileKeepingBackupsRaw(local, next, beforeRename));
}

std::string notRegularFileRefusal(const std::string& local) {
    struct stat st;
    if (::stat(local.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a named pipe (FIFO)"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a special file";
    std::string name = local;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos && slash + 1 < name.size())
        name.erase(0, slash + 1);
    return name + ": it is " + kind + ", not a file";
}

}  // namespace qvix
