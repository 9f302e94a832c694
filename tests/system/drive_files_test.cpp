#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "system/drive.h"
#include "base/errors.h"
#include "system/files.h"
#include "support/child.h"
#include "support/temp_drive.h"

using namespace qvix;
namespace fs = std::filesystem;

using Drive = qvix::test::TempDrive;
using Replace = qvix::test::TempDrive;
using qvix::test::errorOf;
using qvix::test::NobodyId;
using qvix::test::OtherId;

TEST_F(Drive, MatchesEveryComponentWithoutRegardToCase) {
    put("QVIX/f.txt", "x");
    // The spellings vary the file, the drive letter and the folder in turn; the result carries the
    // spelling on disk, not the one asked for.
    for (const char* lit : {"C:\\QVIX\\F.txt", "c:\\QVIX\\F.txt", "C:\\qvix\\f.TXT"})
        EXPECT_EQ(resolvePath(lit), (root / "QVIX/f.txt").string()) << lit;
}

TEST_F(Drive, PrefersTheExactSpellingWhenSeveralMatch) {
    put("QVIX/F.txt", "a");
    put("QVIX/f.txt", "b");
    EXPECT_EQ(resolvePath("C:\\QVIX\\f.txt"), (root / "QVIX/f.txt").string());
    // F.TXT equals neither name exactly, so order decides: 'F' (70) sorts before 'f' (102).
    EXPECT_EQ(resolvePath("C:\\QVIX\\F.TXT"), (root / "QVIX/F.txt").string());  // first in name order
}

TEST_F(Drive, ANewFileTakesTheLiteralSpellingInsideTheExistingFolder) {
    // With the folder now in lower case, the two parts of the name part ways: the folder exists
    // and gives its spelling on disk, the file does not and keeps the one typed.
    fs::rename(root / "QVIX", root / "qvix");
    EXPECT_EQ(resolvePath("C:\\QVIX\\CCCC.TXT"), (root / "qvix/CCCC.TXT").string());
}

TEST_F(Drive, MissingFolderAndMissingFileHaveTheirMessages) {
    fs::remove_all(root / "QVIX");
    EXPECT_EQ(errorOf([] { readFile("C:\\QVIX\\F.txt"); }), "Invalid filename");
    fs::create_directories(root / "QVIX");
    EXPECT_EQ(errorOf([] { readFile("C:\\QVIX\\F.txt"); }), "File not found");
    // Writing x below F.txt makes F.txt itself a folder, which readFile must refuse as access
    // denied rather than as missing.
    put("QVIX/F.txt/x", "");  // a folder where a file is expected
    EXPECT_EQ(errorOf([] { readFile("C:\\QVIX\\F.txt"); }), "File access denied");
}

// Wine prefixes laid out in the temporary folder: c: as wine makes it (a
// relative link), an absolute link, a plain folder, missing or dangling; with
// or without a QVIX folder (in any case) on the drive it leads to.
TEST_F(Drive, ChoosesTheVariableThenWinesDriveCWithQvixThenHome) {
    const std::string r = root.string();
    // Builds one prefix under `at`; `c` says what dosdevices/c: is, and a null `qvix` leaves the
    // drive without that folder. "missing" matches none of the branches, so no c: entry is made.
    auto prefix = [&](const std::string& at, const std::string& c, const char* qvix) {
        fs::create_directories(root / at / "dosdevices");
        fs::create_directories(root / at / "drive_c");
        const fs::path link = root / at / "dosdevices/c:";
        if (c == "relative") fs::create_directory_symlink("../drive_c", link);
        if (c == "absolute") fs::create_directory_symlink(root / "disk", link);
        if (c == "folder") fs::create_directories(link);
        if (c == "dangling") fs::create_directory_symlink(root / "nowhere", link);
        // The QVIX folder has to go where c: leads. For "missing" it lands in drive_c, which shows
        // that a filled drive_c does not count without its c: entry.
        const fs::path drive = c == "absolute" ? root / "disk" : c == "folder" ? link : root / at / "drive_c";
        if (qvix) fs::create_directories(drive / qvix);
    };
    prefix("p-rel", "relative", "QVIX");
    prefix("home/.wine", "relative", "qvix");
    prefix("p-abs", "absolute", "Qvix");
    prefix("p-folder", "folder", "QVIX");
    prefix("p-none", "relative", nullptr);
    prefix("p-missing", "missing", "QVIX");
    prefix("p-dangling", "dangling", nullptr);
    // Built by hand because the helper can only make QVIX a folder, and here it has to be a
    // regular file.
    fs::create_directories(root / "p-file/dosdevices");
    fs::create_directories(root / "p-file/drive_c");
    fs::create_directory_symlink("../drive_c", root / "p-file/dosdevices/c:");
    put("p-file/drive_c/QVIX", "a file, not a folder");
    // The folder "mine" is not created: a path given by the variable is taken without asking
    // whether it exists or holds QVIX.
    const std::string home = r + "/home", variable = r + "/mine";

    // A null pointer stands for an unset variable and "" for one set to nothing; the table needs
    // both, though they lead to the same choice.
    struct Case {
        const char *qvixDriveC, *winePrefix, *home;
        std::string root;
        DriveSource source;
    };
    // These strings need names: the cases keep bare pointers from c_str(), which must stay valid
    // until the loop ends.
    const std::string rel = r + "/p-rel", abs = r + "/p-abs", folder = r + "/p-folder", missing = r + "/p-missing",
                      dangling = r + "/p-dangling", none = r + "/p-none", file = r + "/p-file", nowhere = r + "/nowhere";
    for (const Case& c : std::initializer_list<Case>{
             {nullptr, rel.c_str(), home.c_str(), r + "/p-rel/drive_c", DriveSource::Wine},
             {nullptr, nullptr, home.c_str(), home + "/.wine/drive_c", DriveSource::Wine},  // unset: ~/.wine
             {nullptr, "", home.c_str(), home + "/.wine/drive_c", DriveSource::Wine},       // empty: the same
             {nullptr, abs.c_str(), home.c_str(), r + "/disk", DriveSource::Wine},
             {nullptr, folder.c_str(), home.c_str(), r + "/p-folder/dosdevices/c:", DriveSource::Wine},
             {nullptr, missing.c_str(), home.c_str(), home, DriveSource::Home},
             {nullptr, dangling.c_str(), home.c_str(), home, DriveSource::Home},
             {nullptr, none.c_str(), home.c_str(), home, DriveSource::Home},  // not ~/.wine instead
             {nullptr, file.c_str(), home.c_str(), home, DriveSource::Home},
             {nullptr, nowhere.c_str(), home.c_str(), home, DriveSource::Home},
             {nullptr, "p-rel", home.c_str(), home, DriveSource::Home},  // wine refuses a relative prefix
             {nullptr, nullptr, r.c_str(), r, DriveSource::Home},        // a home without .wine
             {nullptr, nullptr, nullptr, "/", DriveSource::Home},
             {nullptr, nullptr, "", "/", DriveSource::Home},
             {variable.c_str(), rel.c_str(), home.c_str(), variable, DriveSource::Variable},
             {variable.c_str(), nullptr, home.c_str(), variable, DriveSource::Variable},
             {"", rel.c_str(), home.c_str(), r + "/p-rel/drive_c", DriveSource::Wine},  // empty: unset
         }) {
        // The three values are passed in, so the table runs without touching the process
        // environment. A linked c: comes back as the folder it leads to (p-rel/drive_c), a plain
        // folder under its own path (p-folder/dosdevices/c:).
        const DriveC got = chooseDrive({c.qvixDriveC, c.winePrefix, c.home});
        const std::string what = std::string("QVIX_DRIVE_C=") + (c.qvixDriveC ? c.qvixDriveC : "(unset)") +
                                 " WINEPREFIX=" + (c.winePrefix ? c.winePrefix : "(unset)") +
                                 " HOME=" + (c.home ? c.home : "(unset)");
        EXPECT_EQ(got.root, c.root) << what;
        EXPECT_EQ(int(got.source), int(c.source)) << what;
    }
}

// Where drive C: holds no QVIX folder, the folder offered is where the chain's
// Windows programs would look: wine's drive C: where a prefix has one.
TEST_F(Drive, AFirstRunOffersTheQvixFolderTheChainWouldLookIn) {
    // Differs from chooseDrive, which passes over a wine drive without QVIX and settles on home:
    // here that same drive is the place where the folder is offered. The checks depend on order,
    // as folders are added between them.
    const std::string r = root.string(), home = r + "/home", pfx = r + "/pfx", nowhere = r + "/nowhere",
                      variable = r + "/mine";
    fs::create_directories(root / "home");
    fs::create_directories(root / "pfx/dosdevices");
    fs::create_directories(root / "pfx/drive_c");
    fs::create_directory_symlink("../drive_c", root / "pfx/dosdevices/c:");
    struct Case {
        const char *qvixDriveC, *winePrefix, *home;
        // Holds no value when the chosen place already has a QVIX folder in some spelling.
        std::optional<std::string> offered;
    };
    auto check = [](const Case& c) {
        EXPECT_EQ(qvixFolderToCreate({c.qvixDriveC, c.winePrefix, c.home}), c.offered)
            << (c.qvixDriveC ? c.qvixDriveC : "-") << " " << (c.winePrefix ? c.winePrefix : "-") << " "
            << (c.home ? c.home : "-");
    };
    for (const Case& c : std::initializer_list<Case>{
             {nullptr, pfx.c_str(), home.c_str(), pfx + "/drive_c/QVIX"},
             {nullptr, nullptr, home.c_str(), home + "/QVIX"},  // no ~/.wine
             {nullptr, nowhere.c_str(), home.c_str(), home + "/QVIX"},
             {variable.c_str(), pfx.c_str(), home.c_str(), variable + "/QVIX"},
         })
        check(c);
    // A folder of any spelling is the chain's: nothing is offered.
    fs::create_directories(root / "pfx/drive_c/Qvix");
    check({nullptr, pfx.c_str(), home.c_str(), std::nullopt});
    // The Qvix folder just made lies in the other prefix, so this one, which does not exist, still
    // leads to a home without the folder.
    check({nullptr, nowhere.c_str(), home.c_str(), home + "/QVIX"});
    fs::create_directories(root / "home/qvix");
    check({nullptr, nowhere.c_str(), home.c_str(), std::nullopt});
}

TEST_F(Drive, TheEnvironmentDecidesAndTheStatementSaysWhy) {
    fs::create_directories(root / "pfx/dosdevices");
    fs::create_directories(root / "pfx/drive_c/qvix");
    fs::create_directory_symlink("../drive_c", root / "pfx/dosdevices/c:");
    fs::create_directories(root / "home/QVIX");
    const std::string wineDrive = (root / "pfx/drive_c").string();
    // Copied into a string, since the pointer from getenv may no longer be valid once setenv
    // changes HOME.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("WINEPREFIX", (root / "pfx").c_str(), 1);
    EXPECT_EQ(driveStatement(), "Drive C: is " + root.string() + " (set by QVIX_DRIVE_C)");

    ::unsetenv("QVIX_DRIVE_C");
    // The same process now gets another drive, so the choice must follow the environment at the
    // time of the call. The folder appears as qvix, its spelling on disk, and the absent file as
    // typed.
    EXPECT_EQ(resolvePath("C:\\QVIX\\F.txt"), wineDrive + "/qvix/F.txt");
    EXPECT_EQ(driveStatement(), "Drive C: is " + wineDrive + " (wine's drive C:)");

    ::setenv("WINEPREFIX", (root / "nowhere").c_str(), 1);
    // The prefix leads nowhere, so the third choice applies: the home folder, which holds QVIX.
    EXPECT_EQ(resolvePath("C:\\QVIX\\F.txt"), root.string() + "/home/QVIX/F.txt");
    EXPECT_EQ(driveStatement(),
              "Drive C: is " + root.string() + "/home (your home folder; wine's drive C: holds no QVIX folder)");
    ::unsetenv("WINEPREFIX");
    ::setenv("HOME", oldHome.c_str(), 1);
}

TEST(IoErrors, MessagesOfTheCodes) {
    struct Case { int code; const char* msg; };
    // 32 and 112 have no wording of their own and fall back to "I/O error" with the number.
    for (Case c : {Case{2, "File not found"}, {3, "Invalid filename"}, {4, "Too many open files"},
                   {5, "File access denied"}, {106, "Invalid numeric input"}, {32, "I/O error 32"},
                   {112, "I/O error 112"}})
        EXPECT_EQ(ioErrorMessage(c.code), c.msg);
    // Together with the table above, a full disk is thus shown as "I/O error 112" and a refused
    // access as "File access denied".
    EXPECT_EQ(ioCodeFromErrno(ENOSPC), 112);
    EXPECT_EQ(ioCodeFromErrno(EACCES), 5);
    EXPECT_EQ(ioCodeFromErrno(EMFILE), 4);
}

using Read = qvix::test::TempDrive;

TEST_F(Read, GivesEveryByteAndNothingOfAnEarlierContent) {
    // The result string is reused, larger than the file and smaller.
    std::string out(300000, 'x');
    // The first size, 0, must empty a string of 300000 bytes; the later ones grow it again. 65536
    // and 65537 lie on and just past a power of two, where a reader working in blocks could go
    // wrong.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(65537), std::size_t(200003)}) {
        std::string bytes(size, '\0');
        // i * 7 alone would repeat after 256 bytes; i / 251 shifts the pattern, so a block read
        // twice or out of place shows. Byte 0 is 0, while byte 65536 is 0 + 261, which is 5 in one
        // byte.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
        put("f.bin", bytes);
        ASSERT_EQ(readFileRaw((root / "f.bin").string(), out), 0) << size;
        // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of up to 200003
        // bytes.
        EXPECT_TRUE(out == bytes) << size << " bytes, got " << out.size();
    }
    // A folder is reported as EACCES, which ioCodeFromErrno turns into 5, the "File access denied"
    // that readFile gives for a folder.
    EXPECT_EQ(readFileRaw(root.string(), out), EACCES);
    EXPECT_EQ(readFileRaw((root / "missing").string(), out), ENOENT);
}

TEST_F(Read, ReadsOnPastTheSizeTheFileHadWhenOpened) {
    // A pipe reports no size: everything written to it is still read.
    const fs::path fifo = root / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than the 65536 bytes a Linux pipe holds by default, so the data cannot arrive in one
    // piece.
    std::string bytes(150000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 23);
    // Opening a pipe for writing blocks until a reader opens it, so writer and reader must be
    // separate processes.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it. That must happen before _exit, which flushes nothing.
        std::ofstream(fifo, std::ios::binary) << bytes;
        ::_exit(0);
    }
    std::string out = "old";
    EXPECT_EQ(readFileRaw(fifo.string(), out), 0);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(out == bytes) << out.size();
}

TEST_F(Replace, WritesNewAndReplacesOldKeepingPermissionBits) {
    put("QVIX/F.txt", "old");
    ::chmod((root / "QVIX/F.txt").c_str(), 0640);
    replaceFile("C:\\QVIX\\F.txt", "new bytes");
    EXPECT_EQ(get("QVIX/F.txt"), "new bytes");
    struct stat st;
    ASSERT_EQ(::stat((root / "QVIX/F.txt").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission and set-id bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    replaceFile("C:\\QVIX\\CCCC.TXT", "");
    EXPECT_EQ(get("QVIX/CCCC.TXT"), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "QVIX"), {}), 2);  // no temporary left
}

TEST_F(Replace, FollowsASymbolicLinkAndReplacesItsTarget) {
    put("data/real.txt", "old");
    fs::create_directories(root / "QVIX");
    fs::create_symlink("../data/real.txt", root / "QVIX/F.txt");
    // A rename onto the link's own name would put a regular file in its place, so the link has to
    // be followed before anything is replaced.
    replaceFile("C:\\QVIX\\F.txt", "new");
    EXPECT_TRUE(fs::is_symlink(root / "QVIX/F.txt"));
    EXPECT_EQ(get("data/real.txt"), "new");
}

TEST_F(Replace, AReadOnlyTargetIsRefusedEvenForRoot) {
    put("QVIX/F.txt", "old");
    ::chmod((root / "QVIX/F.txt").c_str(), 0444);
    // The system lets root write a file of mode 0444, so when the test runs as root the refusal
    // has to come from the mode bits themselves.
    EXPECT_EQ(errorOf([] { replaceFile("C:\\QVIX\\F.txt", "new"); }), "File access denied");
    EXPECT_EQ(get("QVIX/F.txt"), "old");
}

// The rename needs only the folder's permission, so the file's own must be
// asked first: here nobody may write the folder but not the file in it.
TEST_F(Replace, AFileThisUserMayNotWriteIsRefusedInAFolderItMayWrite) {
    if (!qvix::test::maySwitchUsers()) GTEST_SKIP() << "needs root to act as another user";
    const std::string file = (root / "QVIX/F.txt").string();
    // Other users must be able to pass through root, or the refusal below would come from the path
    // and not from the file.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    // Owning the folder lets nobody create and rename files in it, so just the file's own
    // permission stands in the way.
    ASSERT_EQ(::chown((root / "QVIX").c_str(), NobodyId, NobodyId), 0);
    put("QVIX/F.txt", "old");
    ASSERT_EQ(::chown(file.c_str(), OtherId, OtherId), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    auto replaceAsNobody = [] {
        return qvix::test::runAs(NobodyId, [] { return errorOf([] { replaceFile("C:\\QVIX\\F.txt", "new"); }); });
    };

    EXPECT_EQ(replaceAsNobody(), "File access denied");
    EXPECT_EQ(get("QVIX/F.txt"), "old");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // An unchanged owner shows that the old file is still in place, not a new one with the same
    // bytes.
    EXPECT_EQ(st.st_uid, OtherId);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "QVIX"), {}), 1);

    // Once the file is nobody's own, the same step replaces it.
    ASSERT_EQ(::chown(file.c_str(), NobodyId, NobodyId), 0);
    EXPECT_EQ(replaceAsNobody(), "(no error)");
    EXPECT_EQ(get("QVIX/F.txt"), "new");
}

// A run as root must not leave a root-owned file in a user's folder; the
// owner is set before the mode, since a change of owner clears set-id bits.
TEST_F(Replace, RootKeepsTheOldOwnerGroupAndMode) {
    if (!qvix::test::maySwitchUsers()) GTEST_SKIP() << "needs root to give files away";
    const std::string file = (root / "QVIX/F.txt").string();
    put("QVIX/F.txt", "old");
    // Owner before mode here too, or the set-id bits in 06750 would be lost. The group differs
    // from the owner by one so that mixing up the two would show.
    ASSERT_EQ(::chown(file.c_str(), OtherId, OtherId + 1), 0);
    ASSERT_EQ(::chmod(file.c_str(), 06750), 0);
    replaceFile("C:\\QVIX\\F.txt", "new");
    EXPECT_EQ(get("QVIX/F.txt"), "new");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OtherId);
    EXPECT_EQ(st.st_gid, OtherId + 1);
    EXPECT_EQ(st.st_mode & 07777, 06750u);
}

TEST_F(Replace, MissingFolderIsAnInvalidFilename) {
    fs::remove_all(root / "QVIX");
    EXPECT_EQ(errorOf([] { replaceFile("C:\\QVIX\\F.txt", "new"); }), "Invalid filename");
}

// Also when the replacement does not wait for the disk: that gives up only
// what a power loss may take, never the old file on a failure.
TEST_F(Replace, AWriteThatFailsPartWayLeavesTheOldFileIntact) {
    // One part of 1048576 bytes against a limit of 4096: the write starts well and then fails.
    const std::string big(1 << 20, 'x');
    for (const Flush flush : {Flush::ToDisk, Flush::No}) {
        SCOPED_TRACE(flush == Flush::No ? "not flushed" : "flushed");
        put("QVIX/F.txt", "old contents");
        // The limit applies to a whole process, and an unprivileged one cannot raise its hard
        // limit again, so a child takes it on.
        pid_t pid = ::fork();
        if (pid == 0) {
            // SIGXFSZ would kill the child by default; ignored, it lets the write fail with EFBIG,
            // which the code must hand back.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            const std::string_view parts[] = {big};
            int err = replaceFileRaw((root / "QVIX/F.txt").string(), parts, flush);
            ::_exit(ioCodeFromErrno(err) == 112 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Exit status 0 means the error mapped to code 112, the same as for a full disk; WIFEXITED
        // rules out a child killed by a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(get("QVIX/F.txt"), "old contents");
        // F.txt alone: the partly written temporary must be gone after a failure as well.
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "QVIX"), {}), 1);

        // Within the limit the same call replaces the file whole.
        const std::string_view small[] = {"new ", "contents"};
        EXPECT_EQ(replaceFileRaw((root / "QVIX/F.txt").string(), small, flush), 0);
        EXPECT_EQ(get("QVIX/F.txt"), "new contents");
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "QVIX"), {}), 1);
    }
}

// A file of more parts than one call of the system can gather, empty ones
// among them, holds every byte in order.
TEST_F(Replace, WritesEveryPartInOrder) {
    // Linux gathers at most 1024 parts in one call, so 3000 need at least three. The text begins
    // "0 ", "1\r\n", "2 ", "", "4 ": indexes such as 3 and 10 give an empty part.
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(i % 7 == 3 ? "" : std::to_string(i) + (i % 2 ? "\r\n" : " "));
    // The views point into texts, which must not grow or change from here on.
    const std::vector<std::string_view> parts(texts.begin(), texts.end());
    std::string whole;
    for (const std::string& t : texts) whole += t;
    for (const Flush flush : {Flush::ToDisk, Flush::No}) {
        put("QVIX/F.txt", "old contents");
        EXPECT_EQ(replaceFileRaw((root / "QVIX/F.txt").string(), parts, flush), 0);
        EXPECT_EQ(get("QVIX/F.txt"), whole);
    }
}

// What may be imported: a regular file, also through a link; a folder, a named
// pipe and a device are refused with what they are, by their name alone.
TEST_F(Read, OnlyARegularFileIsTakenAsAFileToRead) {
    put("in/a.csv", "1 2\n");
    fs::create_symlink(root / "in/a.csv", root / "in/link.csv");
    ASSERT_EQ(::mkfifo((root / "in/pipe").c_str(), 0600), 0);
    // An empty refusal means go ahead. A missing file gets one too, leaving the error to the read
    // itself. The pipe has no writer, so opening it to find out what it is could block.
    const std::pair<std::string, std::string> cases[] = {
        {(root / "in/a.csv").string(), ""},
        {(root / "in/link.csv").string(), ""},
        {(root / "in/missing.csv").string(), ""},
        {(root / "in").string(), "in: it is a folder, not a file"},
        {(root / "in").string() + "/", "in: it is a folder, not a file"},
        {(root / "in/pipe").string(), "pipe: it is a named pipe (FIFO), not a file"},
        {"/dev/zero", "zero: it is a device, not a file"},
    };
    for (const auto& [path, refusal] : cases) EXPECT_EQ(notRegularFileRefusal(path), refusal) << path;
}
