/* A user's press on a window, timed from the X server's side.
 *
 *   qvix-x-probe click WINDOW RUNS X1 Y1 [X2 Y2 ...]
 *     presses and releases the first button at each point in turn (window
 *     coordinates), RUNS times in all, and prints for each press the
 *     milliseconds until the server reports drawing (a damage event) that
 *     covers the pressed pixel: the time until the user can see the answer.
 *   qvix-x-probe press WINDOW X Y
 *     presses and releases once and prints the CLOCK_MONOTONIC nanoseconds of
 *     the press, for a caller that times what the press starts.
 *   qvix-x-probe frame PROGRAM [ARG...]
 *     starts PROGRAM and prints the milliseconds from its spawn until its
 *     window "Form1" is mapped and until the server reports the first drawing
 *     inside it (damage on the root window, which covers every window), then
 *     ends the program and prints the minor page faults it took up to then
 *     (getrusage's ru_minflt of the ended child). Waiting on events instead of
 *     polling leaves both cores to the program.
 *
 * WINDOW is an X window id (decimal or 0x hex). The presses go through the
 * XTEST extension, the drawing is watched through DAMAGE on that window. */

#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static int64_t nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void die(const char* what) {
    fprintf(stderr, "qvix-x-probe: %s\n", what);
    exit(1);
}

/* The next event, or 0 when none came within `ms`. */
static int nextEvent(Display* d, XEvent* e, int ms) {
    const int64_t deadline = nowNs() + (int64_t)ms * 1000000;
    while (!XPending(d)) {
        const int64_t left = (deadline - nowNs()) / 1000000;
        if (left <= 0) return 0;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)left);
    }
    XNextEvent(d, e);
    return 1;
}

/* Drains events until none has come for `quietMs`. */
static void settle(Display* d, int quietMs) {
    XEvent e;
    while (nextEvent(d, &e, quietMs)) {
    }
}

/* The pointer to window point (x, y), then the press; returns its time. */
static int64_t press(Display* d, Window w, int x, int y) {
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
    const int64_t t = nowNs();
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    return t;
}

static void release(Display* d) {
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

static int isForm1(Display* d, Window w) {
    char* name = NULL;
    const int is = XFetchName(d, w, &name) && name && strcmp(name, "Form1") == 0;
    if (name) XFree(name);
    return is;
}

static int frame(Display* d, char** argv) {
    int damageEvent, damageError;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) die("the server has no DAMAGE");
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XDamageCreate(d, root, XDamageReportRawRectangles);
    XSync(d, False);
    settle(d, 50);
    const int64_t t0 = nowNs();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], NULL, NULL, argv, environ) != 0) die("cannot start the program");
    Window shown = 0;
    XWindowAttributes at;
    int64_t mapped = -1, drawn = -1;
    XEvent e;
    while (drawn < 0 && nextEvent(d, &e, 30000)) {
        if (e.type == MapNotify && !shown && isForm1(d, e.xmap.window)) {
            mapped = nowNs();
            shown = e.xmap.window;
            if (!XGetWindowAttributes(d, shown, &at)) die("the window went away");
        } else if (shown && e.type == damageEvent + XDamageNotify) {
            const XDamageNotifyEvent* n = (const XDamageNotifyEvent*)&e;
            /* Drawing that overlaps the window, not the root's own. */
            if (n->area.x < at.x + at.width && n->area.x + n->area.width > at.x && n->area.y < at.y + at.height &&
                n->area.y + n->area.height > at.y)
                drawn = nowNs();
        }
    }
    /* Ended at once: SIGTERM's default action runs none of its code, so the
     * faults counted are those up to the first frame. */
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    if (drawn < 0) die("no window Form1 drawn within 30 s");
    struct rusage used;
    getrusage(RUSAGE_CHILDREN, &used);
    printf("%.3f %.3f %ld\n", (double)(mapped - t0) / 1e6, (double)(drawn - t0) / 1e6, used.ru_minflt);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "frame") == 0) {
        Display* d = XOpenDisplay(NULL);
        if (!d) die("cannot open the display");
        return frame(d, argv + 2);
    }
    if (argc < 3) die("usage: qvix-x-probe click WINDOW RUNS X1 Y1 [X2 Y2 ...] | press WINDOW X Y | frame PROGRAM [ARG...]");
    Display* d = XOpenDisplay(NULL);
    if (!d) die("cannot open the display");
    const Window w = (Window)strtoul(argv[2], NULL, 0);
    int ev, err, major, minor;
    if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) die("the server has no XTEST");

    if (strcmp(argv[1], "press") == 0 && argc == 5) {
        const int64_t t = press(d, w, atoi(argv[3]), atoi(argv[4]));
        release(d);
        XSync(d, False);
        printf("%lld\n", (long long)t);
        XCloseDisplay(d);
        return 0;
    }
    if (strcmp(argv[1], "click") != 0 || argc < 6 || (argc - 4) % 2 != 0) die("usage: see the source");

    int damageEvent, damageError;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) die("the server has no DAMAGE");
    XDamageCreate(d, w, XDamageReportRawRectangles);
    const int runs = atoi(argv[3]);
    const int points = (argc - 4) / 2;
    settle(d, 100);
    for (int i = 0; i < runs; ++i) {
        const int x = atoi(argv[4 + 2 * (i % points)]), y = atoi(argv[5 + 2 * (i % points)]);
        const int64_t t0 = press(d, w, x, y);
        int64_t t1 = -1;
        XEvent e;
        while (t1 < 0 && nextEvent(d, &e, 5000)) {
            if (e.type != damageEvent + XDamageNotify) continue;
            const XDamageNotifyEvent* n = (const XDamageNotifyEvent*)&e;
            if (x >= n->area.x && x < n->area.x + n->area.width && y >= n->area.y && y < n->area.y + n->area.height)
                t1 = nowNs();
        }
        release(d);
        if (t1 < 0) die("no drawing at the pressed pixel within 5 s");
        printf("%.3f\n", (double)(t1 - t0) / 1e6);
        fflush(stdout);
        /* What the press and release still draw is not the next press's. */
        settle(d, 80);
    }
    XCloseDisplay(d);
    return 0;
}
