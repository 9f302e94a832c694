#!/usr/bin/env python3
"""Time to first frame and peak memory of the program beside a minimal window.

Both run under their own Xvfb, with a private session bus as on a desktop, one
after the other, alternating, so drift on a shared machine hits both alike. A
run's time is from the spawn to the moment `xdotool search --onlyvisible
--name '^Form1$'` first finds the window: the program maps its window only
after the start-up has drawn the chart, so that is its first frame with the
chart. Nothing is subtracted, so
the polling's own latency (a few ms) is in both figures. The peak memory is
VmHWM of the process, read when the window is up, just before it is killed.
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

POLL_INTERVAL = 0.005
TIMEOUT = 30.0
SETTLE = 0.3  # lets the first paint finish before the memory is read
TARGET_TIME = 1.05  # as the first frame of bench/user_felt.py
TARGET_MEM_FACTOR, TARGET_MEM_EXTRA_KIB = 1.2, 10 * 1024


def start_xvfb():
    """A virtual X server on a number it picks itself, returned once it answers.

    -noreset: without it the server resets each time its last client leaves,
    and a program that connects at that moment fails to open the display.
    """
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    # The server writes its number once it listens; end of file means it died.
    number = ""
    with os.fdopen(read_end) as f:
        if select.select([f], [], [], 10)[0]:
            number = f.readline().strip()
    if number.isdigit():
        display = f":{number}"
        env = dict(os.environ, DISPLAY=display)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and xvfb.poll() is None:
            if display_up(env):
                return xvfb, display
            time.sleep(0.05)
    xvfb.kill()
    xvfb.wait()
    sys.exit("startup: test machinery: Xvfb did not answer")


def start_session_bus(env):
    """A private session bus, as every desktop has one, whose address goes into
    `env`; returns its process. Without a bus Qt forks the whole program at
    start to try to launch one, which a desktop never sees."""
    daemon = shutil.which("dbus-daemon")
    if not daemon:
        sys.exit("startup: needs dbus-daemon (Debian's dbus-daemon)")
    bus = subprocess.Popen([daemon, "--session", "--nofork", "--nopidfile", "--print-address=1"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = ""
    if select.select([bus.stdout], [], [], 10)[0]:
        address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        bus.wait()
        sys.exit("startup: test machinery: dbus-daemon gave no address")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return bus


def stop_session_bus(bus):
    if bus:
        bus.terminate()
        bus.wait()
        bus.stdout.close()


def display_up(env):
    return subprocess.run(["xdotool", "getdisplaygeometry"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def window_visible(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Form1$"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.returncode == 0 and r.stdout.strip() != b""


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass  # the process has just ended
    return None


def one_run(cmd, env):
    """Seconds to the visible window and peak KiB, or raises RuntimeError."""
    if window_visible(env):
        raise RuntimeError("a Form1 window is already up")
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        while True:
            if window_visible(env):
                elapsed = time.monotonic() - t0
                break
            if p.poll() is not None:
                err = p.stderr.read().decode(errors="replace").strip()
                raise RuntimeError(f"{cmd[0]} exited with {p.returncode} before showing a window"
                                   + (f": {err[-300:]}" if err else ""))
            if time.monotonic() - t0 > TIMEOUT:
                raise RuntimeError(f"{cmd[0]} showed no window within {TIMEOUT:g} s")
            time.sleep(POLL_INTERVAL)
        time.sleep(SETTLE)
        mem = peak_kib(p.pid) if p.poll() is None else None
        if mem is None:
            raise RuntimeError(f"{cmd[0]} ended before its peak memory was read")
        return elapsed, mem
    finally:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        p.stderr.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True, help="the program, e.g. build-bench/qvix-spectrum")
    ap.add_argument("--minimal", required=True, help="the minimal window binary")
    ap.add_argument("--make-drive", required=True, help="qvix-bench-drive, which writes the demo drive")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--points", type=int, default=3000)
    ap.add_argument("--bits", type=int, default=24)
    args = ap.parse_args()

    drive = tempfile.mkdtemp(prefix="qvix-startup-")
    xvfb = bus = None
    try:
        subprocess.run([args.make_drive, drive, str(args.points), str(args.bits)], check=True)
        xvfb, display = start_xvfb()
        runtime = os.path.join(drive, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QVIX_DRIVE_C=drive,
                   XDG_RUNTIME_DIR=runtime)
        env.pop("WAYLAND_DISPLAY", None)
        bus = start_session_bus(env)
        programs = {"program": [os.path.abspath(args.program)], "minimal window": [os.path.abspath(args.minimal)]}
        results = {k: ([], []) for k in programs}
        # One unmeasured run each warms the page cache and the font cache.
        for cmd in programs.values():
            one_run(cmd, env)
        for _ in range(args.runs):
            for name, cmd in programs.items():
                try:
                    t, m = one_run(cmd, env)
                except RuntimeError:
                    # A virtual X server that went away takes a run with it:
                    # start another and run again, once.
                    if display_up(env):
                        raise
                    xvfb.kill()
                    xvfb.wait()
                    xvfb, display = start_xvfb()
                    env["DISPLAY"] = display
                    print(f"startup: the X server was gone; measuring again on {display}", file=sys.stderr)
                    t, m = one_run(cmd, env)
                results[name][0].append(t)
                results[name][1].append(m)
    except RuntimeError as e:
        sys.exit(f"startup: {e}")
    finally:
        stop_session_bus(bus)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(drive, ignore_errors=True)

    med = {k: (statistics.median(v[0]), statistics.median(v[1])) for k, v in results.items()}
    (pt, pm), (mt, mm) = med["program"], med["minimal window"]
    time_ratio = pt / mt
    mem_limit = TARGET_MEM_FACTOR * mm + TARGET_MEM_EXTRA_KIB
    print(f"Start-up under Xvfb, {args.points}-point spectrum, {args.bits}-bit template "
          f"(medians of {args.runs} runs; time from spawn to visible window)")
    print("| process | first frame | range | peak memory (VmHWM) |")
    print("|---|---|---|---|")
    for name, (times, mems) in results.items():
        t, m = med[name]
        print(f"| {name} | {t * 1000:.0f} ms | {min(times) * 1000:.0f}-{max(times) * 1000:.0f} ms "
              f"| {m / 1024:.1f} MiB |")
    print(f"time ratio {time_ratio:.2f} (target <= {TARGET_TIME:g}): {'yes' if time_ratio <= TARGET_TIME else 'NO'}")
    print(f"memory {pm / 1024:.1f} MiB vs limit {mem_limit / 1024:.1f} MiB "
          f"(1.2 x {mm / 1024:.1f} + 10): {'yes' if pm <= mem_limit else 'NO'}")


if __name__ == "__main__":
    main()
