#pragma once
// Whole-file reads, copies, and crash-safe replacement of files.

#include <sys/uio.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvix {

// Bytes read from a file, in storage that is not cleared first: the read
// fills it, and clearing a large buffer costs as much as reading it.
class FileBytes {
public:
    const char* data() const { return data_.get(); }
    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    // Keeps the first min(size(), n) bytes; the rest are unset.
    void resize(std::size_t n);
    void append(const char* p, std::size_t n);

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// A file open for reading, for readers that take it in parts.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
    // 0 or an errno value; a folder is EACCES, as for the whole-file read.
    int open(const std::string& local);
    std::uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    // Fills the parts in turn from `offset` on; `got` is how many bytes came,
    // fewer than asked only at the file's end. Returns 0 or an errno value.
    int readAt(std::uint64_t offset, const iovec* parts, std::size_t count, std::size_t& got);

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Reads the whole file at a local path into `out`; returns 0 or an errno value.
int readFileRaw(const std::string& local, std::string& out);
int readFileRaw(const std::string& local, FileBytes& out);

// Whether a replacement waits for its bytes to reach the disk: FileOnly waits
// for the new file's bytes but not for the folder's entry, for a file whose
// folder a flush that follows at once takes to the disk with it.
enum class Flush { No, FileOnly, ToDisk };

// Replaces the file at a local path with `bytes`: a new file in the same folder
// is written, flushed to disk and renamed over the old one, so a failure at any
// point leaves the old file as it was. A symbolic link is followed and its
// target replaced; the old file's permission bits are kept, and its owner and
// group as far as this process may set them (root keeps both). A target this
// user may not write, or one without any write permission bit (whoever runs
// the program), is refused with EACCES before anything is written. New files
// that earlier replacements of the same file left in the folder, killed before
// their rename, are removed first once they are older than a minute.
// Returns 0 or an errno value.
int replaceFileRaw(const std::string& local, std::string_view bytes);
// The same for a file made of `parts` one after the other. With Flush::No
// neither the new file nor the folder is flushed: a failure or a killed
// process still leaves the old file or the new one whole, but after a power
// loss the file may be found empty. Only for a file made anew from files that
// are kept, which nothing loses with it.
int replaceFileRaw(const std::string& local, std::span<const std::string_view> parts, Flush flush = Flush::ToDisk);

// How many numbered backups a replacement keeping backups leaves beside a file.
inline constexpr int KeptBackups = 10;

// What a replacement keeping backups is about to put in place, told to its
// caller while it holds the folder's lock, after the backup is made and
// before the rename.
struct PendingReplace {
    std::string folder;  // the path's folder, where the backups are
    std::string name;    // the path's last component as spelt on disk
    std::uint64_t size = 0;
    timespec time{};     // the new file's modification time, which it keeps
    std::optional<std::uint64_t> backup;  // the number of the backup of the file replaced
};
using BeforeRename = std::function<void(const PendingReplace&)>;

// How long a replacement keeping backups waits for another one in the same
// folder, and the error it returns when that one is not done by then.
inline constexpr int ReplaceWaitMs = 5000;
inline constexpr int ReplaceBusy = EWOULDBLOCK;

// As replaceFileRaw, and the file being replaced is kept beside the path as
// NAME.~N~: NAME is the path's last component as spelt on disk, N one more
// than the highest number of the names of that form already there, matched
// without regard to case, that can be counted past (below 2^64-2, with the
// number after it free); a name taken meanwhile is passed over for the next.
// The backup is a hard link to the old file, made before the rename, so the
// old bytes are always under one of the two names; where no link can be made
// it is a flushed copy, written under a temporary name and renamed to its
// own, with the old file's modification time. When it cannot be made the
// replacement is refused with that error and nothing is left behind. After
// a successful replacement the lowest-numbered backups beyond the
// KeptBackups newest are removed, as far as they can be; backups numbered
// above the one just made were passed over and stay. A missing file gets no
// backup.
//
// The whole replacement, from the look at the old file to the folder's flush
// after the rename, holds an advisory lock on the folder (flock), so two
// processes replacing the file at once each keep the other's file as a
// backup. One that finds the lock taken waits for it up to ReplaceWaitMs and
// then returns ReplaceBusy, having written nothing. Where the folder cannot
// be locked at all (a file system without flock) the replacement goes on.
// `beforeRename`, when given, is called under the lock once the backup is
// made; what it does cannot fail the replacement. The path's folder is
// flushed after the rename, so a file it replaces there with Flush::FileOnly
// reaches the disk whole.
int replaceFileKeepingBackupsRaw(const std::string& local, std::span<const std::string_view> parts,
                                 const BeforeRename& beforeRename = {});

// The bytes of a file made piece by piece, so that it is written through the
// memory of one piece: each call puts the next piece into `piece`, which comes
// empty (with the room of the piece before), and returns false once there is
// none. What it throws ends the replacement with nothing written.
using NextPiece = std::function<bool(std::string& piece)>;
int replaceFileKeepingBackupsRaw(const std::string& local, const NextPiece& next, const BeforeRename& beforeRename = {});

// For tests: when set, called with each backup name just before it is made,
// so that a test can take the name meanwhile.
extern std::function<void(const std::string& path)> beforeBackupNameForTest;

// A numbered backup beside a file, found as replaceFileKeepingBackupsRaw
// counts them.
struct BackupFile {
    std::uint64_t number = 0;
    std::string path;
};
// The backups beside the file at `local`, lowest number first; 0 or an errno value.
int listBackupFiles(const std::string& local, std::vector<BackupFile>& found);

// Copies the file at `from` to the new file `to` (which must not exist) with
// the permission bits `mode`, in pieces of bounded size, so memory does not
// grow with the file. A folder as `from` is EACCES; on failure nothing is left
// at `to`. Returns 0 or an errno value.
int copyFileRaw(const std::string& from, const std::string& to, unsigned mode);

// Only a regular file is read as a spectrum to import: a named pipe would wait
// for a writer and a device never end. Returns "" for a regular file, or for a
// path that cannot be looked at (whose reading then says why); otherwise the
// refusal, naming the file and what it is: "<name>: it is a folder, not a file".
std::string notRegularFileRefusal(const std::string& local);

// The same for a literal path of the program, raising the I/O error messages.
std::string readFile(std::string_view literal);
void readFile(std::string_view literal, FileBytes& out);
void replaceFile(std::string_view literal, std::string_view bytes);
// ReplaceBusy is "<literal> is being replaced by another window; nothing was written."
void replaceFileKeepingBackups(std::string_view literal, std::string_view bytes, const BeforeRename& beforeRename = {});
void replaceFileKeepingBackups(std::string_view literal, const NextPiece& next, const BeforeRename& beforeRename = {});

}  // namespace qvix
