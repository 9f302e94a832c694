#include "system/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "system/drive.h"

extern char** environ;

namespace qvix {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable `name` in the folders of $PATH, or "" when there is none.
// Empty entries are skipped: the working folder is no place to pick up a program.
std::string findOnPath(const std::string& name) {
    const char* env = std::getenv("PATH");
    if (!env) return {};
    std::string_view rest(env);
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

bool isWindowsExecutable(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[2] = {0, 0};
    ssize_t n;
    do {
        n = ::read(fd, magic, sizeof magic);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool ok = false;

    SpawnSetup() {
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        if (posix_spawnattr_init(&attr) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        ok = true;
        sigset_t none, defaults;
        sigemptyset(&none);
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        // A new session, so the sibling outlives us and our terminal; no signal
        // dispositions or masks of ours leak into it.
        short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        ok = posix_spawnattr_setflags(&attr, flags) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
             posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
             posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts `exe` with `args` (argv, never a shell) in a session of its own and
// does not wait for it. A short-lived intermediate process makes the spawn, so
// the sibling is adopted by init and never lingers as our zombie; its exit
// status carries the result of the spawn back.
bool spawnDetached(const std::string& exe, const std::vector<std::string>& args, bool forWine = false) {
    SpawnSetup setup;
    if (!setup.ok) return false;
    // Everything the intermediate needs is built before the fork: a copy of a
    // process with threads runs only the spawn and _exit.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Wine refuses an empty WINEPREFIX, which the drive reads as unset: unset,
    // wine runs in ~/.wine, the prefix whose drive C: the program uses.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!forWine || std::string_view(*e) != "WINEPREFIX=") env.push_back(*e);
    env.push_back(nullptr);

    const pid_t middle = ::fork();
    if (middle == 0) {
        pid_t sibling;
        _exit(posix_spawn(&sibling, exe.c_str(), &setup.actions, &setup.attr, argv.data(), env.data()) == 0 ? 0 : 1);
    }
    if (middle < 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(middle, &status, 0);
    } while (r < 0 && errno == EINTR);
    // With SIGCHLD ignored the intermediate is reaped by the system and its
    // status is lost; it was forked, so count the start as made.
    if (r < 0) return errno == ECHILD;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool startProgram(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : commandLine) {
        if (c == ' ') {
            if (!cur.empty()) words.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    if (words.empty()) return false;

    std::string program;
    if (resolvePathRaw(words[0], program) != 0) return false;
    const bool windows = isWindowsExecutable(program);
    if (!windows && !isExecutableFile(program)) return false;

    std::vector<std::string> argv;
    std::string exe = program;
    // Decided by the content, not the name: a stand-in script called
    // VELDRAN.exe runs as itself.
    if (windows) {
        if (std::string wine = findOnPath("wine"); !wine.empty()) {
            exe = wine;
            argv.push_back("wine");
        }
    }
    argv.push_back(program);
    argv.insert(argv.end(), words.begin() + 1, words.end());
    return spawnDetached(exe, argv, windows);
}

bool openHelpFile(std::string_view literal) {
    const DriveC drive = currentDrive();
    std::string local;
    if (resolvePathRaw(literal, local) != 0) return false;
    const std::string wine = findOnPath("wine");
    if (wine.empty()) return openWithDesktop(local);

    std::string root = drive.root;
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    if (drive.source == DriveSource::Wine && local.size() > root.size() && local.compare(0, root.size(), root) == 0 &&
        local[root.size()] == '/') {
        std::string windowsPath = "C:" + local.substr(root.size());
        for (char& c : windowsPath)
            if (c == '/') c = '\\';
        return spawnDetached(wine, {"wine", "winhlp32", windowsPath}, true);
    }
    // Elsewhere only wine knows the drive letter that reaches the file. Asking
    // winepath starts wine, which may first have to make the prefix: that is
    // left to a detached shell, so the window never waits for it.
    const std::string winepath = findOnPath("winepath");
    if (winepath.empty()) return openWithDesktop(local);
    const std::string arg = local[0] == '-' ? "./" + local : local;
    return spawnDetached("/bin/sh",
                         {"sh", "-c", "p=$(\"$1\" -w \"$3\") && [ -n \"$p\" ] && exec \"$2\" winhlp32 \"$p\"", "sh",
                          winepath, wine, arg},
                         true);
}

bool openWithDesktop(const std::string& localPath) {
    if (localPath.empty()) return false;
    std::string opener = findOnPath("xdg-open");
    if (opener.empty()) return false;
    // A relative name starting with "-" would be read as an option.
    std::string arg = localPath[0] == '-' ? "./" + localPath : localPath;
    return spawnDetached(opener, {"xdg-open", arg});
}

}  // namespace qvix
