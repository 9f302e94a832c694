#!/usr/bin/env python3
"""Prints the core benchmarks beside their floors from qvix-core-bench's JSON.

Each operation "<op>/<params>" is paired with "<op>/<params>/floor" (reads
the same bytes; writes the same size through temp file + fsync + rename) and,
where it writes, "<op>/<params>/floor_nosync" (plain write + close). The ratio
that the target applies to is the one to the crash-safe floor; the other is
shown for reference. "<op>/<params>/reference", where there is one, is the
same work done by a well-known implementation; an operation that has one is
held to it instead of its floor. "memory/<op>/<params>" are peak memory
figures (counter peak_growth_kib), each beside the first of its operation.
These are diagnostics, without targets: the targets are on the figures a user
feels (bench/user_felt.py).
"""

import json
import re
import sys

TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def load(path):
    with open(path) as f:
        doc = json.load(f)
    # Medians when the run had repetitions, else the single runs.
    rows = [b for b in doc["benchmarks"] if b.get("aggregate_name") == "median"]
    if not rows:
        rows = [b for b in doc["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    # Registration order, whatever order an interleaved run took.
    rows.sort(key=lambda b: (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
    times, cvs, errors, order, peaks = {}, {}, {}, [], {}
    for b in doc["benchmarks"]:
        if name_of(b).startswith("memory/") and b.get("run_type", "iteration") == "iteration":
            if b.get("error_occurred"):
                errors[name_of(b)] = b.get("error_message", "error")
            else:
                # In registration order, whatever order the run took.
                peaks[name_of(b)] = (b.get("family_index", 0), b.get("peak_growth_kib", 0.0))
    for b in doc["benchmarks"]:
        if b.get("aggregate_name") == "cv":
            cvs[name_of(b)] = b["real_time"]
    for b in rows:
        name = name_of(b)
        if name.startswith("memory/"):
            continue
        order.append(name)
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        times[name] = b["real_time"] * TO_US[b.get("time_unit", "ns")]
    return doc.get("context", {}), order, times, cvs, errors, peaks


def name_of(b):
    name = b.get("run_name", b["name"])
    # Settings the benchmark library appends to a name.
    return re.sub(r"/(real_time|iterations:\d+|repeats:\d+)", "", name)


def fmt_us(us):
    return f"{us / 1000:.2f} ms" if us >= 1000 else f"{us:.0f} us"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py <qvix-core-bench JSON output>")
    context, order, times, cvs, errors, peaks = load(sys.argv[1])
    ops = []
    for name in order:
        if not name.endswith(("/floor", "/floor_nosync", "/reference")) and name not in ops:
            ops.append(name)

    header = ["operation", "time", "floor (fsync)", "ratio", "plain-write floor", "ratio", "reference", "ratio"]
    lines = []
    for op in ops:
        if op in errors:
            lines.append([op, "error: " + errors[op], "", "", "", "", "", ""])
            continue
        t = times[op]
        floor = times.get(op + "/floor")
        nosync = times.get(op + "/floor_nosync")
        ratio = t / floor if floor else None
        ref = times.get(op + "/reference")
        spread = f" ±{cvs[op] * 100:.0f}%" if op in cvs else ""
        lines.append([
            op,
            fmt_us(t) + spread,
            fmt_us(floor) if floor else "-",
            f"{ratio:.2f}" if ratio else "-",
            fmt_us(nosync) if nosync else "-",
            f"{t / nosync:.2f}" if nosync else "-",
            fmt_us(ref) if ref else "-",
            f"{t / ref:.2f}" if ref else "-",
        ])

    widths = [max(len(str(r[i])) for r in [header] + lines) for i in range(len(header))]
    def row(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(f"Core operations (medians, real time; ±: coefficient of variation; {context.get('num_cpus', '?')} CPUs, "
          f"load {', '.join(f'{x:.1f}' for x in context.get('load_avg', []))})")
    print(row(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for line in lines:
        print(row(line))

    # Not floors: the same work done by a well-known implementation, to show
    # how far from the I/O floor any such work lands.
    refs = [op for op in ops if op + "/reference" in times and op in times]
    if refs:
        print()
        print("Beside a reference implementation of the same work:")
        for op in refs:
            ref = times[op + "/reference"]
            print(f"  {op}: {fmt_us(times[op])} vs {fmt_us(ref)} ({times[op] / ref:.2f}x), "
                  f"the reference itself {ref / times[op + '/floor']:.2f}x the floor")
    print_peaks(peaks, errors)


def print_peaks(peaks, errors):
    names = sorted(peaks, key=lambda n: peaks[n][0]) + [n for n in errors if n.startswith("memory/")]
    if not names:
        return
    print()
    print("Peak memory growth of one run (beside the first figure of its operation):")
    base = {}
    for name in names:
        op = name.rsplit("/", 1)[0]
        if name in errors:
            print(f"  {name}: error: {errors[name]}")
            continue
        mib = peaks[name][1] / 1024
        if op not in base:
            base[op] = mib
            print(f"  {name}: {mib:.2f} MiB")
        else:
            print(f"  {name}: {mib:.2f} MiB ({mib - base[op]:+.2f})")


if __name__ == "__main__":
    main()
