#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/child.h"
#include "support/temp_drive.h"
#include "system/files.h"

namespace qvix {
namespace {

namespace fs = std::filesystem;
using test::errorOf;

class Backups : public test::TempDrive {
protected:
    static void rewrite(const std::string& bytes) { replaceFileKeepingBackups("C:\\QVIX\\F.txt", bytes); }

    static std::set<std::string> names(const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }
    std::set<std::string> names() { return names(root / "QVIX"); }

    // The message of a rewrite under a file-size limit, as a full disk fails it.
    static std::string rewriteWithFileSizeLimit(rlim_t limit, const std::string& bytes) {
        return test::runInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            return errorOf([&] { rewrite(bytes); });
        });
    }
};

TEST_F(Backups, TwoRewritesInARowKeepTheOriginalAndTheFirstRewrite) {
    rewrite("first file");  // nothing to keep yet
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt"}));

    put("QVIX/F.txt", "original");
    ::chmod((root / "QVIX/F.txt").c_str(), 0640);
    rewrite("one");
    rewrite("two");
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt", "F.txt.~1~", "F.txt.~2~"}));
    EXPECT_EQ(get("QVIX/F.txt.~1~"), "original");
    EXPECT_EQ(get("QVIX/F.txt.~2~"), "one");
    EXPECT_EQ(get("QVIX/F.txt"), "two");
    struct stat st;
    ASSERT_EQ(::stat((root / "QVIX/F.txt.~1~").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Backups, TheEleventhRewriteLeavesTheTenNewestAndTouchesNothingElse) {
    // A backup numbered past the count is not among the ten and stays.
    const std::set<std::string> others = {"G.txt.~1~", "F.txt.~x~", "F.txt.~1~.old", "F.txt~3~", "notes",
                                          "F.txt.~18446744073709551615~"};
    for (const std::string& name : others) put("QVIX/" + name, "keep");
    put("QVIX/F.txt", "v0");
    for (int i = 1; i <= 11; ++i) rewrite("v" + std::to_string(i));

    std::set<std::string> want = others;
    want.insert("F.txt");
    for (int n = 2; n <= 11; ++n) want.insert("F.txt.~" + std::to_string(n) + "~");
    EXPECT_EQ(names(), want);
    for (int n = 2; n <= 11; ++n) EXPECT_EQ(get("QVIX/F.txt.~" + std::to_string(n) + "~"), "v" + std::to_string(n - 1));
    for (const std::string& name : others) EXPECT_EQ(get("QVIX/" + name), "keep") << name;
}

TEST_F(Backups, AreNumberedPastTheHighestWhateverTheSpelling) {
    struct Case {
        const char* what;
        std::string dataName;  // as spelt on disk
        std::vector<std::string> existing;
        std::string made;
    };
    const Case cases[] = {
        {"a gap", "F.txt", {"F.txt.~1~", "F.txt.~5~"}, "F.txt.~6~"},
        {"other spellings count, the file's own is taken", "f.TXT", {"F.TXT.~3~", "f.txt.~17~", "F.txt.~9~"},
         "f.TXT.~18~"},
        {"leading zeros", "F.txt", {"F.txt.~007~"}, "F.txt.~8~"},
        {"names that are no backups",
         "F.txt",
         {"F.txt.~~", "F.txt.~2x~", "F.txt.~-4~", "F.txt.~ 5~", "F.txt.~6~.bak", "FF.txt.~7~", "F.txt~8~",
          "F.txt.~99999999999999999999~"},
         "F.txt.~1~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "QVIX");
        put("QVIX/" + c.dataName, "old");
        for (const std::string& name : c.existing) put("QVIX/" + name, "x");
        rewrite("new");
        std::set<std::string> want(c.existing.begin(), c.existing.end());
        want.insert(c.dataName);
        want.insert(c.made);
        EXPECT_EQ(names(), want);
        EXPECT_EQ(get("QVIX/" + c.made), "old");
        EXPECT_EQ(get("QVIX/" + c.dataName), "new");
    }
}

// Numbers that cannot be counted past are left out of the numbering, so two
// rewrites in a row both succeed, and the backups found stay as they are.
TEST_F(Backups, NoBackupNumberStopsARewrite) {
    struct Case {
        const char* what;
        std::vector<std::string> existing;
        std::string first, second;  // the backups the two rewrites make
    };
    const Case cases[] = {
        {"2^64-1", {"F.txt.~18446744073709551615~"}, "F.txt.~1~", "F.txt.~2~"},
        {"2^64-1 above others, also with leading zeros",
         {"F.txt.~4~", "F.txt.~018446744073709551615~"},
         "F.txt.~5~",
         "F.txt.~6~"},
        {"2^64-2, whose next could not be counted past", {"F.txt.~18446744073709551614~"}, "F.txt.~1~",
         "F.txt.~2~"},
        {"2^64-2 and 2^64-1",
         {"F.txt.~3~", "F.txt.~18446744073709551614~", "F.txt.~18446744073709551615~"},
         "F.txt.~4~",
         "F.txt.~5~"},
        {"the last number given, then below it", {"F.txt.~18446744073709551613~"}, "F.txt.~18446744073709551614~",
         "F.txt.~1~"},
        {"a run up to the top, taken over below it",
         {"F.txt.~7~", "F.txt.~18446744073709551612~", "F.txt.~18446744073709551613~", "f.TXT.~18446744073709551614~"},
         "F.txt.~8~",
         "F.txt.~9~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "QVIX");
        put("QVIX/F.txt", "old");
        for (const std::string& name : c.existing) put("QVIX/" + name, "x");
        EXPECT_EQ(errorOf([] { rewrite("one"); }), "(no error)");
        EXPECT_EQ(errorOf([] { rewrite("two"); }), "(no error)");
        std::set<std::string> want(c.existing.begin(), c.existing.end());
        want.insert({"F.txt", c.first, c.second});
        EXPECT_EQ(names(), want);
        EXPECT_EQ(get("QVIX/" + c.first), "old");
        EXPECT_EQ(get("QVIX/" + c.second), "one");
        EXPECT_EQ(get("QVIX/F.txt"), "two");
        for (const std::string& name : c.existing) EXPECT_EQ(get("QVIX/" + name), "x") << name;
    }
}

// A rewrite killed between writing its new file and the rename leaves that
// file behind; the next replace in the folder removes those older than a
// minute, and nothing else.
TEST_F(Backups, LeftoverNewFilesOlderThanAMinuteAreRemovedByTheNextReplace) {
    put("QVIX/F.txt", "original");
    // Killed by the file-size limit in the middle of writing its new file.
    EXPECT_EQ(test::runInChild([] {
                  const rlimit noCore{0, 0}, lim{4096, 4096};
                  ::setrlimit(RLIMIT_CORE, &noCore);
                  ::setrlimit(RLIMIT_FSIZE, &lim);
                  rewrite(std::string(1 << 20, 'x'));
                  return std::string("not killed");
              }),
              "(child failed)");
    std::set<std::string> left = names();
    left.erase("F.txt");
    ASSERT_EQ(left.size(), 1u) << "the killed rewrite's new file";
    const std::string killed = *left.begin();

    auto age = [&](const std::string& name, int seconds) {
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const timespec times[2] = {now, {now.tv_sec - seconds, now.tv_nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / "QVIX" / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    age(killed, 75);
    const std::vector<std::string> stale = {".F.txt.Ab3xYz", ".CCCC.TXT.q9Rt2W"};
    for (const std::string& name : stale) {
        put("QVIX/" + name, "left");
        age(name, 75);
    }
    // A minute has not passed for these, or they are not names a replace gives.
    put("QVIX/.F.txt.Fresh1", "left");
    age(".F.txt.Fresh1", 45);
    const std::vector<std::string> others = {
        ".F.txt.Ab3xY",  ".F.txt.Ab3xYz1", ".F.txt.Ab-xYz", "F.txt.Ab3xYz", "..F.txt.Ab3xYz",
        ".f.txt.Ab3xYz", ".G.txt.Ab3xYz",  ".F.txt.~1~",    ".F.txt.",      "notes"};
    for (const std::string& name : others) {
        put("QVIX/" + name, "keep");
        age(name, 3600);
    }
    fs::create_directory(root / "QVIX/.F.txt.Dir123");
    age(".F.txt.Dir123", 3600);
    fs::create_symlink("notes", root / "QVIX/.F.txt.Lnk123");
    age(".F.txt.Lnk123", 3600);

    std::set<std::string> want = names();
    rewrite("one");
    want.erase(killed);
    want.erase(".F.txt.Ab3xYz");
    want.insert("F.txt.~1~");
    EXPECT_EQ(names(), want);
    EXPECT_EQ(get("QVIX/F.txt.~1~"), "original");

    // The plain replace does the same for the file it writes.
    replaceFile("C:\\QVIX\\CCCC.TXT", "cal");
    want.erase(".CCCC.TXT.q9Rt2W");
    want.insert("CCCC.TXT");
    EXPECT_EQ(names(), want);
    for (const std::string& name : others) EXPECT_EQ(get("QVIX/" + name), "keep") << name;
}

TEST_F(Backups, AFailedRewriteLeavesTheFileAndTheBackupsAsTheyWere) {
    put("QVIX/F.txt", "original");
    rewrite("one");
    rewrite("two");
    const std::set<std::string> before = names();

    ::chmod((root / "QVIX/F.txt").c_str(), 0444);
    EXPECT_EQ(errorOf([] { rewrite("three"); }), "File access denied");
    EXPECT_EQ(get("QVIX/F.txt"), "two");
    EXPECT_EQ(names(), before);

    ::chmod((root / "QVIX/F.txt").c_str(), 0644);
    EXPECT_EQ(rewriteWithFileSizeLimit(4096, std::string(1 << 20, 'x')), "I/O error 112");
    EXPECT_EQ(get("QVIX/F.txt"), "two");
    EXPECT_EQ(names(), before);
}

// A file made piece by piece holds every piece in order; a piece that cannot
// be made (here an exception) leaves the file, its backups and the folder as
// they were.
TEST_F(Backups, APieceByPieceRewriteIsWholeOrNothing) {
    put("QVIX/F.txt", "original");
    std::string whole;
    int made = 0;
    const NextPiece pieces = [&](std::string& piece) {
        if (made == 40) return false;
        piece.assign(std::size_t(1000 + made), char('a' + made % 26));
        whole += piece;
        return ++made, true;
    };
    replaceFileKeepingBackups("C:\\QVIX\\F.txt", pieces);
    EXPECT_EQ(get("QVIX/F.txt"), whole);
    EXPECT_EQ(get("QVIX/F.txt.~1~"), "original");

    const std::set<std::string> before = names();
    int calls = 0;
    const NextPiece failing = [&](std::string& piece) {
        if (++calls == 3) throw std::bad_alloc();
        piece = "partial";
        return true;
    };
    EXPECT_THROW(replaceFileKeepingBackups("C:\\QVIX\\F.txt", failing), std::bad_alloc);
    EXPECT_EQ(get("QVIX/F.txt"), whole);
    EXPECT_EQ(names(), before);
}

// A data file reached through a symbolic link on another file system cannot
// be linked to from beside the link: its backup is a copy.
TEST_F(Backups, WhereNoLinkCanBeMadeTheBackupIsACopyAndItsFailureRefusesTheRewrite) {
    const fs::path shm = "/dev/shm";
    struct stat a, b;
    if (::stat(shm.c_str(), &b) != 0 || ::stat(root.c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    char tmpl[] = "/dev/shm/qvix-other-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path other = tmpl;
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{other};
    const std::string old(100000, 'o');
    std::ofstream(other / "real.txt", std::ios::binary) << old;
    ::chmod((other / "real.txt").c_str(), 0640);
    fs::create_symlink(other / "real.txt", root / "QVIX/F.txt");

    // The new bytes fit under the limit; the copy of the old ones does not.
    EXPECT_EQ(rewriteWithFileSizeLimit(65536, "new"), "I/O error 112");
    EXPECT_EQ(get("QVIX/F.txt"), old);
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt"}));
    EXPECT_EQ(names(other), (std::set<std::string>{"real.txt"}));

    rewrite("new");
    EXPECT_EQ(get("QVIX/F.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(root / "QVIX/F.txt"));
    EXPECT_EQ(get("QVIX/F.txt.~1~"), old);
    struct stat st;
    ASSERT_EQ(::lstat((root / "QVIX/F.txt.~1~").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A copy is renamed to its name, never over a backup made meanwhile, and
    // keeps the time of the file it copies.
    struct stat real;
    ASSERT_EQ(::stat((other / "real.txt").c_str(), &real), 0);
    bool taken = false;
    beforeBackupNameForTest = [&](const std::string& path) {
        if (!std::exchange(taken, true)) std::ofstream(path, std::ios::binary) << "taken";
    };
    rewrite("newer");
    beforeBackupNameForTest = nullptr;
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt", "F.txt.~1~", "F.txt.~2~", "F.txt.~3~"}));
    EXPECT_EQ(get("QVIX/F.txt.~2~"), "taken");
    EXPECT_EQ(get("QVIX/F.txt.~3~"), "new");
    ASSERT_EQ(::stat((root / "QVIX/F.txt.~3~").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, real.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, real.st_mtim.tv_nsec);
}

// Another window's replace holds the folder's lock (flock on the folder, as
// any process may take it) while the test plays that window's part.
class HeldLock {
public:
    explicit HeldLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST_F(Backups, ARewriteWaitsForAnotherAndKeepsTheFileThatOneMade) {
    put("QVIX/F.txt", "original");
    HeldLock other(root / "QVIX");
    std::string error;
    std::thread mine([&] { error = errorOf([] { rewrite("mine"); }); });
    // The other window's rewrite, done while it holds the lock.
    put("QVIX/F.txt.~1~", "original");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    put("QVIX/F.txt", "theirs");
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt", "F.txt.~1~"})) << "mine went ahead under their lock";
    other.release();
    mine.join();
    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(get("QVIX/F.txt"), "mine");
    EXPECT_EQ(get("QVIX/F.txt.~2~"), "theirs");
    EXPECT_EQ(get("QVIX/F.txt.~1~"), "original");
}

TEST_F(Backups, ARewriteStillLockedOutAfterFiveSecondsWritesNothing) {
    put("QVIX/F.txt", "theirs");
    HeldLock other(root / "QVIX");
    EXPECT_EQ(errorOf([] { rewrite("mine"); }),
              "C:\\QVIX\\F.txt is being replaced by another window; nothing was written.");
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt"}));
    EXPECT_EQ(get("QVIX/F.txt"), "theirs");
}

// A program that does not take the lock may make a backup name between the
// folder's reading and the link; the next free number is taken.
TEST_F(Backups, ABackupNameTakenMeanwhileIsPassedOver) {
    put("QVIX/F.txt", "original");
    put("QVIX/F.txt.~1~", "first");
    int calls = 0;
    beforeBackupNameForTest = [&](const std::string& path) {
        if (++calls <= 2) std::ofstream(path, std::ios::binary) << "taken";
    };
    const std::string error = errorOf([] { rewrite("new"); });
    beforeBackupNameForTest = nullptr;
    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt", "F.txt.~1~", "F.txt.~2~", "F.txt.~3~", "F.txt.~4~"}));
    EXPECT_EQ(get("QVIX/F.txt.~2~"), "taken");
    EXPECT_EQ(get("QVIX/F.txt.~3~"), "taken");
    EXPECT_EQ(get("QVIX/F.txt.~4~"), "original");
    EXPECT_EQ(get("QVIX/F.txt"), "new");
}

TEST_F(Backups, AFolderThisUserMayNotWriteRefusesTheRewrite) {
    if (!test::maySwitchUsers()) GTEST_SKIP() << "needs root to act as another user";
    // nobody may write the data file and its folder, reached through a link
    // from the drive's folder, where nobody may not write the backup.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    put("data/real.txt", "old");
    ASSERT_EQ(::chown((root / "data").c_str(), test::NobodyId, test::NobodyId), 0);
    ASSERT_EQ(::chown((root / "data/real.txt").c_str(), test::NobodyId, test::NobodyId), 0);
    fs::create_symlink("../data/real.txt", root / "QVIX/F.txt");

    EXPECT_EQ(test::runAs(test::NobodyId, [] { return errorOf([] { rewrite("new"); }); }), "File access denied");
    EXPECT_EQ(get("data/real.txt"), "old");
    EXPECT_EQ(names(root / "data"), (std::set<std::string>{"real.txt"}));
    EXPECT_EQ(names(), (std::set<std::string>{"F.txt"}));
}

}  // namespace
}  // namespace qvix
