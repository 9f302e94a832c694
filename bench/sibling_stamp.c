/* A stand-in sibling program for the hand-off figures: writes the
 * CLOCK_MONOTONIC nanoseconds at which it runs into the file named by
 * $QVIX_BENCH_STAMP and ends. Nothing else, so its start is a process start. */

#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const char* path = getenv("QVIX_BENCH_STAMP");
    if (!path) return 2;
    char text[32];
    const int n = snprintf(text, sizeof text, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    /* Written under another name and renamed, so a reader never sees half. */
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.part", path) >= (int)sizeof tmp) return 1;
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text, (size_t)n) != n || close(fd) != 0) return 1;
    return rename(tmp, path) == 0 ? 0 : 1;
}
