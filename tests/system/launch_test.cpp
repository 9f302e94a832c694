#include "system/launch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_drive.h"

namespace qvix {
namespace {

namespace fs = std::filesystem;

class LaunchTest : public test::TempDrive {
protected:
    void SetUp() override {
        TempDrive::SetUp();
        if (const char* p = std::getenv("PATH")) oldPath = p;
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        TempDrive::TearDown();
    }

    // A script that, after a pause, records its arguments (one per bracket),
    // its pid, its session id and its standard input into `out` at once.
    std::string stub(const std::string& out, const char* pause = "1") {
        // The script writes to a .part file and renames it at the end, so once the output exists
        // it is complete.
        const std::string file = (root / out).string();
        // The arguments are collected first because `set --` replaces them with the fields of
        // /proc/PID/stat, of which the sixth is the session id. A script name with a space would
        // shift those fields.
        return std::string("#!/bin/sh\n") + "args=''\n" + "for a in \"$@\"; do args=\"$args[$a]\"; done\n" +
               "sleep " + pause + "\n" + "set -- $(cat /proc/$$/stat)\n" +
               "printf '%s\\n%s\\n%s\\n%s\\n' \"$args\" \"$$\" \"$6\" \"$(readlink /proc/$$/fd/0)\" > '" + file +
               ".part'\n" + "mv '" + file + ".part' '" + file + "'\n";
    }
    // put writes the text and chmod then makes it executable; a mode of 0644 gives a script that
    // must not start.
    void putScript(const std::string& rel, const std::string& text, mode_t mode = 0755) {
        put(rel, text);
        ::chmod((root / rel).c_str(), mode);
    }
    // The lines the stub wrote, waiting a bounded time for them.
    std::vector<std::string> awaitOutput(const std::string& rel) {
        // Waits at most 200 times 50 ms, which is 10 seconds.
        for (int i = 0; i < 200 && !exists(rel); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> lines;
        std::string all = get(rel), line;
        // A line counts once its newline is seen; text after the last newline is dropped.
        for (char c : all) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    // A stand-in that needs nothing on PATH: it records its arguments (one
    // per bracket) and its WINEPREFIX, or "(unset)", into `out` at once.
    void putRecorder(const std::string& rel, const std::string& out, const std::string& prints = "") {
        const std::string file = (root / out).string();
        putScript(rel, "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + file + ".part'\nprintf '\\n%s\\n' \"${WINEPREFIX-(unset)}\" >> '" +
                           file + ".part'\n/bin/mv '" + file + ".part' '" + file + "'\n" + prints);
    }
    // Only the stand-ins are on PATH: the machine's own wine stays out.
    void onlyStandInsOnPath() {
        std::filesystem::create_directories(root / "bin");
        ::setenv("PATH", (root / "bin").c_str(), 1);
    }
    void prependPath(const std::string& rel) {
        // Keeps the old PATH behind the new folder, since stub scripts call sleep, cat, readlink
        // and mv.
        std::filesystem::create_directories(root / rel);
        ::setenv("PATH", ((root / rel).string() + ":" + oldPath).c_str(), 1);
    }

    std::string oldPath;
};

TEST_F(LaunchTest, StartsTheSiblingDetachedInItsOwnSession) {
    putScript("QVIX/havo.exe", stub("out.txt"));
    ASSERT_TRUE(startProgram("C:\\QVIX\\HAVO.EXE xsx"));
    EXPECT_FALSE(exists("out.txt"));  // not waited for: the stub is still pausing
    errno = 0;
    // With WNOHANG a child still running would give 0; -1 with ECHILD means there is none, running
    // or unreaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child of ours is left behind
    EXPECT_EQ(errno, ECHILD);

    auto lines = awaitOutput("out.txt");
    // In order: arguments, pid, session id, standard input.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[xsx]");
    EXPECT_EQ(lines[2], lines[1]);  // session leader
    EXPECT_NE(lines[2], std::to_string(::getsid(0)));
    EXPECT_EQ(lines[3], "/dev/null");
}

// The start blocks every signal while the intermediate borrows our memory:
// the caller's mask comes back as it was, and the sibling starts with none.
TEST_F(LaunchTest, TheCallersSignalMaskIsKeptAndTheSiblingStartsUnblocked) {
    const std::string out = (root / "mask.txt").string();
    putScript("QVIX/havo.exe", "#!/bin/sh\ngrep SigBlk /proc/$$/status > '" + out + ".part'\n/bin/mv '" + out +
                                   ".part' '" + out + "'\n");
    sigset_t usr1, before, after;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
    const bool started = startProgram("C:\\QVIX\\HAVO.EXE");
    // Reads the mask left by the start and restores the old one in the same call, before `started`
    // is checked, so a failed start does not leave SIGUSR1 blocked for later tests.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &after), 0);
    ASSERT_TRUE(started);
    for (int sig = 1; sig < NSIG; ++sig)
        EXPECT_EQ(sigismember(&after, sig), sig == SIGUSR1 || sigismember(&before, sig)) << "signal " << sig;
    auto lines = awaitOutput("mask.txt");
    ASSERT_EQ(lines.size(), 1u);
    // The mask is printed as 16 hex digits, one bit per signal; zeros mean that not even the
    // caller's blocked SIGUSR1 was passed on.
    EXPECT_EQ(lines[0], "SigBlk:\t0000000000000000");
}

TEST_F(LaunchTest, ArgumentsNeverReachAShell) {
    putScript("QVIX/VELDRAN.exe", stub("out.txt", "0"));
    ASSERT_TRUE(startProgram("C:\\QVIX\\veldran.EXE  $(touch${IFS}pwned)  'a;b' *"));
    auto lines = awaitOutput("out.txt");
    ASSERT_FALSE(lines.empty());
    // The command is split at runs of spaces and nothing else: quotes stay part of the argument, *
    // is not expanded, and the double spaces yield no empty arguments.
    EXPECT_EQ(lines[0], "[$(touch${IFS}pwned)]['a;b'][*]");
    EXPECT_FALSE(exists("pwned"));
}

TEST_F(LaunchTest, AProgramThatCannotStartReturnsFalse) {
    putScript("QVIX/plain.txt", stub("out.txt", "0"), 0644);
    putScript("QVIX/bad.exe", "#!/nonexistent/interpreter\n");
    // bad.exe is the subtle one: it exists and is executable, so the failure appears only when the
    // system tries to run it and must still come back as false.
    for (const char* command : {"C:\\QVIX\\HAVO.EXE xsx", "C:\\NOWHERE\\HAVO.EXE", "C:\\QVIX\\plain.txt",
                                "C:\\QVIX\\bad.exe", "C:\\QVIX", "", "   "}) {
        EXPECT_FALSE(startProgram(command)) << command;
    }
    EXPECT_FALSE(exists("out.txt"));
}

TEST_F(LaunchTest, WindowsExecutablesGoThroughWineInTheEnvironmentsPrefix) {
    // By content: an MZ file named .txt goes through wine, a script named .EXE does not.
    put("QVIX/HAVO.TXT", "MZ\x90\x00 not really a program");
    putScript("QVIX/VELDRAN.EXE", stub("script.txt", "0"));
    onlyStandInsOnPath();
    putRecorder("bin/wine", "wine.txt");
    ::setenv("WINEPREFIX", "/somewhere/prefix", 1);
    // HAVO.TXT is not made executable here, unlike the scripts: wine receives it as an argument,
    // under its host path.
    ASSERT_TRUE(startProgram("C:\\QVIX\\HAVO.TXT xsx"));
    auto lines = awaitOutput("wine.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[" + (root / "QVIX/HAVO.TXT").string() + "][xsx]");
    EXPECT_EQ(lines[1], "/somewhere/prefix");

    // Wine refuses an empty WINEPREFIX; unset, it runs in ~/.wine as the drive reads it.
    std::filesystem::remove(root / "wine.txt");
    ::setenv("WINEPREFIX", "", 1);
    // The earlier wine.txt had to be removed first, or the wait would end at once with the first
    // run's lines.
    ASSERT_TRUE(startProgram("C:\\QVIX\\HAVO.TXT"));
    lines = awaitOutput("wine.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "(unset)");
    ::unsetenv("WINEPREFIX");

    ::setenv("PATH", oldPath.c_str(), 1);  // the stub needs the system's tools
    ASSERT_TRUE(startProgram("C:\\QVIX\\VELDRAN.EXE"));
    EXPECT_FALSE(awaitOutput("script.txt").empty());
}

TEST_F(LaunchTest, HelpOnWinesDriveOpensInWinhlp32WithItsWindowsPath) {
    fs::create_directories(root / "pfx/dosdevices");
    fs::create_directory_symlink("../drive_c", root / "pfx/dosdevices/c:");
    fs::create_directories(root / "pfx/drive_c/QVIX");
    std::ofstream(root / "pfx/drive_c/QVIX/ORBELIN.hlp") << "help";
    ::unsetenv("QVIX_DRIVE_C");
    ::setenv("WINEPREFIX", (root / "pfx").c_str(), 1);
    onlyStandInsOnPath();
    putRecorder("bin/wine", "wine.txt");
    putRecorder("bin/xdg-open", "opened.txt");
    // No winepath stands in bin, so the Windows path must come from the file's place on wine's
    // drive C:, with the drive letter in upper case.
    ASSERT_TRUE(openHelpFile("c:\\QVIX\\ORBELIN.hlp"));
    auto lines = awaitOutput("wine.txt");
    ::unsetenv("WINEPREFIX");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[winhlp32][C:\\QVIX\\ORBELIN.hlp]");
    EXPECT_EQ(lines[1], (root / "pfx").string());
    EXPECT_FALSE(exists("opened.txt"));
}

TEST_F(LaunchTest, HelpElsewhereTakesItsWindowsPathFromWinepath) {
    put("QVIX/ORBELIN.hlp", "help");
    onlyStandInsOnPath();
    putRecorder("bin/wine", "wine.txt");
    // The reply is a fixed path unlike the real one, so finding it among wine's arguments shows
    // that the answer was used.
    putRecorder("bin/winepath", "winepath.txt", "echo 'Z:\\drive\\QVIX\\ORBELIN.hlp'\n");
    ASSERT_TRUE(openHelpFile("c:\\QVIX\\ORBELIN.hlp"));
    auto asked = awaitOutput("winepath.txt");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "[-w][" + (root / "QVIX/ORBELIN.hlp").string() + "]");
    auto lines = awaitOutput("wine.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[winhlp32][Z:\\drive\\QVIX\\ORBELIN.hlp]");
}

TEST_F(LaunchTest, HelpWithoutWineGoesToTheDesktopsOpener) {
    onlyStandInsOnPath();
    putRecorder("bin/xdg-open", "opened.txt");
    // The QVIX folder exists, so the name resolves even without the file; below, the folder itself
    // is missing and there is no path to hand over.
    ASSERT_TRUE(openHelpFile("c:\\QVIX\\ORBELIN.hlp"));  // also when the file is missing
    auto lines = awaitOutput("opened.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[" + (root / "QVIX/ORBELIN.hlp").string() + "]");
    EXPECT_FALSE(openHelpFile("c:\\NOWHERE\\ORBELIN.hlp"));
}

TEST_F(LaunchTest, WindowsExecutableWithoutWineDoesNotStart) {
    put("QVIX/HAVO.EXE", "MZ\x90\x00 not really a program");
    ::chmod((root / "QVIX/HAVO.EXE").c_str(), 0755);
    // The file is executable, so an empty folder as the whole PATH leaves the absent wine as the
    // reason for the refusal.
    std::filesystem::create_directories(root / "empty");
    ::setenv("PATH", (root / "empty").c_str(), 1);
    EXPECT_FALSE(startProgram("C:\\QVIX\\HAVO.EXE xsx"));
}

TEST_F(LaunchTest, DesktopOpenerReceivesThePath) {
    putScript("bin/xdg-open", stub("open.txt", "0"));
    // The stub needs the system's tools, so PATH is extended here and not replaced.
    prependPath("bin");
    const std::string path = (root / "QVIX/F.txt").string();
    ASSERT_TRUE(openWithDesktop(path));
    auto lines = awaitOutput("open.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[" + path + "]");

    std::filesystem::create_directories(root / "empty");
    ::setenv("PATH", (root / "empty").c_str(), 1);
    // With no opener on PATH the failure is reported to the caller.
    EXPECT_FALSE(openWithDesktop(path));
}

}  // namespace
}  // namespace qvix
