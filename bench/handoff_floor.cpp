// The floor of a hand-off, for the user-felt figures:
//   qvix-handoff-floor <folder> <sibling> <runs> <bytes>...
// times the program's own crash-safe write (replaceFileRaw: temporary file,
// fsync, rename, fsync of the folder) of one file of each size given, and the
// start of <sibling> (a plain posix_spawn until the stand-in has written its
// stamp), and prints the two medians in milliseconds: "write_ms spawn_ms".

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/files.h"

extern char** environ;

namespace {

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds from the spawn to the stamp the stand-in writes as it runs.
double spawnOnce(const std::string& sibling, const std::string& stamp) {
    std::filesystem::remove(stamp);
    char* argv[] = {const_cast<char*>(sibling.c_str()), nullptr};
    const double t0 = nowMs();
    pid_t pid;
    if (posix_spawn(&pid, sibling.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(stamp);
    long long ns = 0;
    if (!(in >> ns) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "qvix-handoff-floor: the stand-in wrote no stamp\n");
        std::exit(1);
    }
    return double(ns) / 1e6 - t0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <folder> <sibling> <runs> <bytes>...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1], sibling = argv[2];
    const int runs = std::max(1, std::atoi(argv[3]));
    std::vector<std::string> files;
    for (int i = 4; i < argc; ++i) files.emplace_back(std::size_t(std::strtoull(argv[i], nullptr, 10)), 'x');
    const std::string stamp = folder + "/floor.stamp";
    ::setenv("QVIX_BENCH_STAMP", stamp.c_str(), 1);
    std::vector<double> writes, spawns;
    for (int r = 0; r < runs; ++r) {
        const double t0 = nowMs();
        for (std::size_t i = 0; i < files.size(); ++i)
            if (int err = qvix::replaceFileRaw(folder + "/floor" + std::to_string(i) + ".bin", files[i])) {
                std::fprintf(stderr, "qvix-handoff-floor: write failed (%d)\n", err);
                return 1;
            }
        writes.push_back(nowMs() - t0);
        spawns.push_back(spawnOnce(sibling, stamp));
    }
    std::printf("%.3f %.3f\n", median(writes), median(spawns));
    return 0;
}
