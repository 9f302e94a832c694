#!/usr/bin/env python3
"""The figures a user feels, each beside its target, in one run.

- first frame: spawn to the first drawing inside the window, reported by the X
  server (DAMAGE, qvix-x-probe frame), on a 10000-point spectrum, against the
  same window built from stock Qt widgets with nothing behind it
  (qvix-minimal-window); target at most 1.05. Beside it, the minor page faults
  each took to that frame (getrusage's ru_minflt), target at most 1.15 of the
  stock-widget window's, each fresh page touched costing about 10 us; and, as
  a diagnostic, the same window with a thread that only spins for 8 ms beside
  its start-up (qvix-minimal-window --spin 8).
- click to cross: a press on the chart until the X server reports drawing over
  the pressed pixel (DAMAGE events, qvix-x-probe); target at most 4 ms.
- hand-offs (REBUILD, REDSHIFT, GO ON): a press on the button until the
  sibling program runs (a stand-in that writes its start time); target within
  one 60 Hz frame, 16.7 ms; beside it the crash-safe write of the files the
  hand-off writes and the start of a process (qvix-handoff-floor, same run);
  beside REBUILD's runs, with --button-floor, a stock Qt button's press to its
  handler (qvix-button-floor), the toolkit's own share, without a target.
- import of the largest shared FITS file: with --import-program, that program
  run on it (spawn to exit, its output into a file) beside `cat` of the same
  file into a file (a process start, the read, a write), and its peak memory
  (the child's maxrss, through qvix-bench-run); without it, from qvix-core-bench's JSON (the library's
  import) beside the file read and a data file of its size written
  crash-safely, and the import's peak memory growth. Target at most 3 times
  the floor.

Every program runs under Xvfb with a private session bus, as on a desktop:
without one, Qt forks each program at start to try to launch a bus.

With --baseline, a second build of the program runs in turn with the first
(same drive, same X server), so two builds can be compared run by run. In
each run the windows start in an order shuffled for that run (the same
sequence every time), since a start's place in the run moves its time.
Medians everywhere; the range of each figure is printed as its spread.
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402  (start_xvfb, one_run, window_visible)

FIRST_FRAME_TARGET = 1.05
FAULTS_TARGET = 1.15
# How long the stock-widget window's spinning thread runs (--spin): about as
# long as the program's start-up thread works on the 10000-point drive.
SPIN_MS = 8
CLICK_TARGET_MS = 4.0
# One frame at 60 Hz: the press, the files written and the sibling started
# before the window could show anything else.
HANDOFF_TARGET_MS = 16.7
IMPORT_TARGET = 3.0
# Pixels of the window: two places on the chart by turns, far enough apart
# that each cross is drawn where the last was not (Image1 is at 8, 48).
CLICK_POINTS = [(8 + 400, 48 + 200), (8 + 560, 48 + 330)]
HANDOFFS = {
    # name: (button centre in the window, files written, what to type first)
    "REBUILD": ((616 + 100, 544 + 12), ["F.txt"], None),
    "REDSHIFT": ((816 + 84, 360 + 24), ["F.txt"], ((824 + 68, 304 + 10), "0.5")),
    "GO ON": ((832 + 28, 224 + 24), ["xxxx.bmp", "CCCC.TXT"], None),
}


def window_id(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Form1$"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None


def wait_window(p, env, timeout=30.0):
    t0 = time.monotonic()
    while time.monotonic() - t0 < timeout:
        w = window_id(env)
        if w:
            return w
        if p.poll() is not None:
            raise RuntimeError(f"the program exited with {p.returncode} before showing a window")
        time.sleep(0.005)
    raise RuntimeError("no window within 30 s")


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def in_turn(items, r):
    """The (name, value) pairs of `items` in an order of their own for run r.
    Where a start comes in a run changes its time (the same window started
    first came some 8 % later, and two builds swapped their places and their
    figures), so every build takes every place alike, in a fixed sequence of
    shuffles."""
    pairs = list(items.items())
    random.Random(r).shuffle(pairs)
    return pairs


class Drive:
    """The demo drive, reset to its first state before each run."""

    def __init__(self, root, make_drive, sibling):
        self.root = root
        self.qvix = os.path.join(root, "QVIX")
        subprocess.run([make_drive, root, "10000", "24"], check=True)
        for name in ("VELDRAN.exe", "HAVO.EXE"):
            shutil.copy(sibling, os.path.join(self.qvix, name))
        self.keep = {n: open(os.path.join(self.qvix, n), "rb").read() for n in ("F.txt", "initialBMP.bmp")}
        self.stamp = os.path.join(root, "started.stamp")

    def reset(self):
        for n in os.listdir(self.qvix):
            if n.startswith("F.txt.~") or n in ("xxxx.bmp", "CCCC.TXT"):
                os.remove(os.path.join(self.qvix, n))
        for n, data in self.keep.items():
            with open(os.path.join(self.qvix, n), "wb") as f:
                f.write(data)
        if os.path.exists(self.stamp):
            os.remove(self.stamp)
        # The reset's own writes go to the disk now. Left in the page cache,
        # they would be written out by the hand-off's first fsync (ext4 commits
        # what the journal holds so far), about 1 ms charged to the press for
        # the benchmark's set-up. What the program itself writes at start stays
        # in its figure.
        os.sync()


def first_frames(programs, minimal, probe, env, runs):
    """Milliseconds from the spawn to the first drawing inside the window, as
    the X server reports it (qvix-x-probe frame): timed by events, with no
    polling process taking a core from the program; and the minor page faults
    of each run up to then."""
    cmds = {name: [cmd] for name, cmd in programs.items()}
    cmds["minimal"] = [minimal]
    # The same window with a thread that only spins beside its start-up for
    # about as long as the program's start-up thread works: the share of the
    # first frame that this machine charges for a second running thread.
    cmds["minimal+spin"] = [minimal, "--spin", str(SPIN_MS)]
    times = {k: [] for k in cmds}
    faults = {k: [] for k in cmds}

    def once(cmd):
        r = subprocess.run([probe, "frame"] + cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
        if r.returncode != 0:
            raise RuntimeError(f"{cmd[0]} showed no drawn window (qvix-x-probe frame exited {r.returncode})")
        _, drawn, minflt = r.stdout.split()
        return float(drawn), int(minflt)

    for cmd in cmds.values():
        once(cmd)  # warms the caches
    for r in range(runs):
        for name, cmd in in_turn(cmds, r):
            t, f = once(cmd)
            times[name].append(t)
            faults[name].append(f)
    return times, faults


def clicks(programs, probe, env, runs, rounds=3):
    """Press-to-cross times, `rounds` program starts of runs/rounds clicks each, builds in turn."""
    out = {k: [] for k in programs}
    per = max(1, runs // rounds)
    points = [str(c) for pt in CLICK_POINTS for c in pt]
    for r in range(rounds):
        for name, cmd in in_turn(programs, r):
            p = subprocess.Popen([cmd], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                w = wait_window(p, env)
                time.sleep(0.3)
                r = subprocess.run([probe, "click", w, str(per)] + points, env=env, stdout=subprocess.PIPE,
                                   text=True, check=True)
                out[name] += [float(x) for x in r.stdout.split()]
            finally:
                stop(p)
    return out


def handoff_once(cmd, drive, env, probe, button, typed):
    drive.reset()
    p = subprocess.Popen([cmd], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        w = wait_window(p, env)
        if typed:
            (x, y), text = typed
            subprocess.run(["xdotool", "mousemove", "--window", w, str(x), str(y), "click", "1"], env=env, check=True)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"], env=env, check=True)
            subprocess.run(["xdotool", "type", "--delay", "20", text], env=env, check=True)
        time.sleep(0.3)
        r = subprocess.run([probe, "press", w, str(button[0]), str(button[1])], env=env, stdout=subprocess.PIPE,
                           text=True, check=True)
        pressed = int(r.stdout)
        t0 = time.monotonic()
        while not os.path.exists(drive.stamp):
            if time.monotonic() - t0 > 10:
                raise RuntimeError("the sibling was not started within 10 s")
            time.sleep(0.002)
        with open(drive.stamp) as f:
            started = int(f.read())
        p.wait(10)
        return (started - pressed) / 1e6
    finally:
        stop(p)


def handoffs(programs, drive, env, probe, floor_tool, sibling, runs, button_floor=None):
    out = {h: {k: [] for k in programs} for h in HANDOFFS}
    floors = {}
    # The toolkit's own share, beside REBUILD's runs: a stock button's handler.
    toolkit = []
    for h, (button, files, typed) in HANDOFFS.items():
        for r in range(runs):
            for name, cmd in in_turn(programs, r):
                out[h][name].append(handoff_once(cmd, drive, env, probe, button, typed))
            if button_floor and h == "REBUILD":
                toolkit.append(handoff_once(button_floor, drive, env, probe, button, None))
        sizes = [str(os.path.getsize(os.path.join(drive.qvix, f))) for f in files]
        fl = subprocess.run([floor_tool, drive.root, sibling, str(runs)] + sizes, env=env, stdout=subprocess.PIPE,
                            text=True, check=True)
        write_ms, spawn_ms = (float(x) for x in fl.stdout.split())
        floors[h] = (write_ms, spawn_ms)
    return out, floors, toolkit


def import_figures(path):
    """(time ms, floor ms, peak MiB) of import/largest from the core benchmark's JSON, or None."""
    if not path or not os.path.exists(path):
        return None
    with open(path) as f:
        doc = json.load(f)
    med, peak, name = {}, None, None
    for b in doc["benchmarks"]:
        n = re.sub(r"/(real_time|iterations:\d+|repeats:\d+)", "", b.get("run_name", b["name"]))
        if n == "memory/import/largest" and not b.get("error_occurred"):
            peak = b.get("peak_growth_kib", 0.0) / 1024
            name = b.get("label") or name
        if b.get("aggregate_name") == "median" or ("aggregate_name" not in b and n not in med):
            if n in ("import/largest", "import/largest/floor") and not b.get("error_occurred"):
                unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
                med[n] = b["real_time"] * unit
                name = b.get("label") or name
    if "import/largest" not in med or "import/largest/floor" not in med:
        return None
    return med["import/largest"], med["import/largest/floor"], peak, name


def largest_fits(root):
    best, size = None, -1
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d != "fuzz-findings"]  # refused by design
        for f in files:
            p = os.path.join(folder, f)
            if f.lower().endswith(".fits") and os.path.getsize(p) > size:
                best, size = p, os.path.getsize(p)
    return best


def timed_child(runner, cmd, out_path):
    """Milliseconds from spawn to exit and the child's peak resident KiB (through qvix-bench-run)."""
    r = subprocess.run([runner, out_path] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {r.stderr.strip()}")
    ms, kib = r.stdout.split()
    return float(ms), int(kib)


def import_program_figures(runner, program, testdata, runs, scratch):
    """(time ms, floor ms, peak MiB, file name) of `program FILE` on the largest FITS file."""
    fits = largest_fits(testdata)
    if not fits:
        return None
    out = os.path.join(scratch, "import.out")
    times, floors, peaks = [], [], []
    cat = shutil.which("cat")
    timed_child(runner, [program, fits], out)  # warms the page cache
    for _ in range(runs):
        t, kib = timed_child(runner, [program, fits], out)
        times.append(t)
        peaks.append(kib)
        floors.append(timed_child(runner, [cat, fits], out)[0])
    return statistics.median(times), statistics.median(floors), max(peaks) / 1024, os.path.basename(fits)


def fmt(v):
    """Median, and the middle half of the runs as the run-to-run spread."""
    q = statistics.quantiles(v, n=4) if len(v) > 1 else [v[0], v[0], v[0]]
    return f"{statistics.median(v):.2f} ms ({q[0]:.2f}-{q[2]:.2f})"


def fmt_count(v):
    """As fmt, for counts."""
    q = statistics.quantiles(v, n=4) if len(v) > 1 else [v[0], v[0], v[0]]
    return f"{statistics.median(v):.0f} ({q[0]:.0f}-{q[2]:.0f})"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--baseline", help="a second build of the program, measured in turn with the first")
    ap.add_argument("--minimal", required=True)
    ap.add_argument("--make-drive", required=True)
    ap.add_argument("--x-probe", required=True)
    ap.add_argument("--sibling", required=True)
    ap.add_argument("--floor", required=True, help="qvix-handoff-floor")
    ap.add_argument("--button-floor", help="qvix-button-floor: a stock button's press to its handler")
    ap.add_argument("--core-json", help="qvix-core-bench JSON holding import/largest")
    ap.add_argument("--import-program", help="the import as a program of its own (qvix-import)")
    ap.add_argument("--testdata", help="the shared test material, for --import-program")
    ap.add_argument("--runner", help="qvix-bench-run, for --import-program")
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--only", default="frame,click,handoff,import")
    args = ap.parse_args()
    only = set(args.only.split(","))

    programs = {"program": os.path.abspath(args.program)}
    if args.baseline:
        programs["baseline"] = os.path.abspath(args.baseline)
    root = tempfile.mkdtemp(prefix="qvix-felt-")
    xvfb = bus = None
    load = os.getloadavg()
    try:
        drive = Drive(root, args.make_drive, os.path.abspath(args.sibling))
        xvfb, display = startup.start_xvfb()
        runtime = os.path.join(root, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QVIX_DRIVE_C=root, XDG_RUNTIME_DIR=runtime,
                   QVIX_BENCH_STAMP=drive.stamp)
        env.pop("WAYLAND_DISPLAY", None)
        bus = startup.start_session_bus(env)
        probe = os.path.abspath(args.x_probe)
        frames = first_frames(programs, os.path.abspath(args.minimal), probe, env, args.runs) if "frame" in only else None
        drive.reset()
        click = clicks(programs, probe, env, args.runs) if "click" in only else None
        hand = handoffs(programs, drive, env, probe, os.path.abspath(args.floor),
                        os.path.abspath(args.sibling), args.runs,
                        os.path.abspath(args.button_floor) if args.button_floor else None) if "handoff" in only else None
        imp_prog = None
        if "import" in only and args.import_program and args.testdata and args.runner:
            imp_prog = import_program_figures(os.path.abspath(args.runner), os.path.abspath(args.import_program),
                                              args.testdata, args.runs, root)
    except (RuntimeError, subprocess.CalledProcessError) as e:
        sys.exit(f"user-felt: {e}")
    finally:
        startup.stop_session_bus(bus)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)
    load_end = os.getloadavg()

    print(f"User-felt figures (medians, in brackets the middle half of the runs; {args.runs} runs each, builds in turn; "
          f"load average {load[0]:.2f} at the start, {load_end[0]:.2f} at the end)")
    print("| figure | build | value | target | met |")
    print("|---|---|---|---|---|")
    if frames:
        frames, faults = frames
        m = statistics.median(frames["minimal"])
        print(f"| first frame, the same window of stock widgets | minimal | {fmt(frames['minimal'])} | | |")
        spin = statistics.median(frames["minimal+spin"]) / m
        print(f"| first frame, the same with a thread spinning {SPIN_MS} ms beside its start-up (diagnostic) "
              f"| minimal+spin | {fmt(frames['minimal+spin'])}, {spin:.2f} of the stock-widget window | | |")
        for name in programs:
            ratio = statistics.median(frames[name]) / m
            print(f"| first frame, 10000 points | {name} | {fmt(frames[name])}, {ratio:.2f} of the stock-widget window "
                  f"| <= {FIRST_FRAME_TARGET:.2f} | {'yes' if ratio <= FIRST_FRAME_TARGET else 'NO'} |")
        fm = statistics.median(faults["minimal"])
        print(f"| minor page faults to the first frame, the same window of stock widgets | minimal "
              f"| {fmt_count(faults['minimal'])} | | |")
        for name in programs:
            ratio = statistics.median(faults[name]) / fm
            print(f"| minor page faults to the first frame, 10000 points | {name} | {fmt_count(faults[name])}, "
                  f"{ratio:.2f} of the stock-widget window's | <= {FAULTS_TARGET:.2f} "
                  f"| {'yes' if ratio <= FAULTS_TARGET else 'NO'} |")
    if click:
        for name in programs:
            med = statistics.median(click[name])
            print(f"| click to cross on screen | {name} | {fmt(click[name])} | <= {CLICK_TARGET_MS:g} ms "
                  f"| {'yes' if med <= CLICK_TARGET_MS else 'NO'} |")
    if hand:
        out, floors, toolkit = hand
        if toolkit:
            print(f"| press to a stock button's handler (the toolkit's share, no file, no start) | button floor "
                  f"| {fmt(toolkit)} | | |")
        for h in HANDOFFS:
            write_ms, spawn_ms = floors[h]
            for name in programs:
                med = statistics.median(out[h][name])
                print(f"| press to sibling started, {h} | {name} | {fmt(out[h][name])} "
                      f"(floors: {write_ms:.2f} write, {spawn_ms:.2f} start) | <= {HANDOFF_TARGET_MS:g} ms "
                      f"| {'yes' if med <= HANDOFF_TARGET_MS else 'NO'} |")
    if "import" in only:
        imp = imp_prog or import_figures(args.core_json)
        if imp:
            t, fl, peak, label = imp
            ratio = t / fl
            what = f"import of {label}" if label else "import of the largest FITS file"
            how = "qvix-import, beside cat of the file" if imp_prog else "library call"
            print(f"| {what} ({how}) | program | {t:.2f} ms, {ratio:.2f} of its floor {fl:.2f} ms "
                  f"| <= {IMPORT_TARGET:g} | {'yes' if ratio <= IMPORT_TARGET else 'NO'} |")
            if peak is not None:
                kind = "peak memory of that process" if imp_prog else "peak memory growth of that import"
                print(f"| {kind} | program | {peak:.1f} MiB | | |")
        else:
            print("| import of the largest FITS file | program | not measured (no core benchmark output) | | |")


if __name__ == "__main__":
    main()
