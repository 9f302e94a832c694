// Writes a demo drive for the start-up measurement:
//   qvix-bench-drive <folder> [points] [bits per pixel]
// leaves <folder>/QVIX/F.txt and <folder>/QVIX/initialBMP.bmp.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench_drive.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <folder> [points=3000] [bits per pixel=24]\n", argv[0]);
        return 2;
    }
    const long points = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;
    const long bits = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 24;
    if (points < 1 || points > 10000 || (bits != 8 && bits != 24)) {
        std::fprintf(stderr, "points must be 1..10000 and bits 8 or 24\n");
        return 2;
    }
    try {
        qvix::bench::makeDrive(argv[1], std::int32_t(points), int(bits));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
