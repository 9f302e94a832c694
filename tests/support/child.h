#pragma once
// Runs a step in a forked child, for what must not reach the test process:
// a dropped user, a file-size limit.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qvix::test {

inline constexpr uid_t NobodyId = 65534;
inline constexpr uid_t OtherId = 4242;  // an owner that is neither root nor nobody

// Whether this process may act as another user and give files away. The
// tests run as root, whom no permission bit stops, so refusals by permission
// are tested as nobody.
inline bool maySwitchUsers() { return ::geteuid() == 0; }

// Runs `step` (returning a string) in a forked child and returns what it
// returned, or "(child failed)" when the child did not finish.
template <class F>
std::string runInChild(F&& step) {
    int fds[2];
    if (::pipe(fds) != 0) return "(child failed)";
    const pid_t pid = ::fork();
    if (pid < 0) return "(child failed)";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = step();
        for (const char* p = out.data(), *end = p + out.size(); p < end;) {
            const ssize_t n = ::write(fds[1], p, std::size_t(end - p));
            if (n <= 0) ::_exit(1);
            p += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "(child failed)";
}

// The same with `id` as the child's user and group.
template <class F>
std::string runAs(uid_t id, F&& step) {
    return runInChild([&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) return "(could not drop)";
        return step();
    });
}

}  // namespace qvix::test
