#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Prints the tables of bench/board-startup.sh.

    board-tables.py counts PROGRAMS BOOT_DIR...
    board-tables.py times PROGRAMS ROUNDS RESULTS_DIR

counts: one table of counts per boot, then how far the boots differ.
PROGRAMS has one line per program, "name|label|ref|command", in the order
the job ran them; REF names the row whose v4l2-ctl run the program is held
against. Each BOOT_DIR holds counts.txt (bench/count-plugin.c's windows, in
the order they ran), NAME.out (bench/marked-run.c's lines), NAME.rc,
NAME.once.out (one plain run), aslr and machine.

Per program and boot the figures are medians over the marked runs. A
window also holds the harness's own vfork and wait4 (bench/marked-run.c),
which are not the program's: its system calls are those from its execve to
its exit.

times: the wall times of one machine. PROGRAMS has one line per program,
"name|label|command"; RESULTS_DIR holds NAME.ROUND.out (bench/spawn-time.c's
line) for each of ROUNDS rounds, and NAME.once.out, .err and .rc (one plain
run).

Prints figures only; never fails on them.
"""

import os
import statistics
import sys

HARNESS_SYSCALLS = 2  # marked-run's vfork and wait4, inside each window
FLOOR = "floor"  # the row the first ratio is taken against


def read(path):
    with open(path) as f:
        return f.read()


def fields(line):
    """The figures of a "key value key value ..." line."""
    words = line.split()
    return {k: int(v) for k, v in zip(words[0::2], words[1::2])}


def boot_figures(bdir, programs):
    """name -> medians of one boot, or a string saying what went wrong."""
    windows = [fields(line) for line in read(os.path.join(bdir, "counts.txt"))
               .splitlines()]
    runs = []
    for name, *_ in programs:
        if read(os.path.join(bdir, name + ".rc")).strip() != "0":
            return "%s: marked-run failed: %s" % (
                name, read(os.path.join(bdir, name + ".err")).strip())
        runs.append([fields(line) for line in
                     read(os.path.join(bdir, name + ".out")).splitlines()])
    if len(windows) != sum(len(r) for r in runs):
        return "%d windows counted for %d marked runs" % (
            len(windows), sum(len(r) for r in runs))
    figures = {}
    for (name, *_), marked in zip(programs, runs):
        mine, windows = windows[:len(marked)], windows[len(marked):]
        totals = [w["user"] + w["kernel"] for w in mine]
        once = os.path.join(bdir, name + ".once")
        figures[name] = {
            "user": statistics.median(w["user"] for w in mine),
            "kernel": statistics.median(w["kernel"] for w in mine),
            "total": statistics.median(totals),
            "spread": (max(totals) - min(totals)) / statistics.median(totals),
            "faults": statistics.median(r["minflt"] for r in marked),
            "syscalls": statistics.median(w["svc"] for w in mine) -
            HARNESS_SYSCALLS,
            "status": sorted({r["status"] for r in marked}),
            "lines": read(once + ".out").count("\n"),
        }
    return figures


def ratio(a, b):
    return "%.2f" % (a / b) if b else "-"


def print_boot(n, bdir, programs, figures):
    print("== arm926, boot %d: %s; randomize_va_space %s" %
          (n, read(os.path.join(bdir, "machine")).strip(),
           read(os.path.join(bdir, "aslr")).strip()))
    if isinstance(figures, str):
        print("no counts: " + figures)
        return
    print("%-26s %8s %9s %9s %6s %6s %8s %6s %9s %6s %5s" %
          ("program", "user", "kernel", "total", "spread", "faults",
           "syscalls", "x true", "x v4l2ctl", "status", "lines"))
    floor = figures.get(FLOOR, {}).get("total", 0)
    for name, label, ref, _ in programs:
        f = figures[name]
        against = figures.get(ref, {}).get("total", 0)
        print("%-26s %8d %9d %9d %5.1f%% %6d %8d %6s %9s %6s %5d" %
              (label, f["user"], f["kernel"], f["total"], 100 * f["spread"],
               f["faults"], f["syscalls"], ratio(f["total"], floor),
               ratio(f["total"], against),
               ",".join(map(str, f["status"])), f["lines"]))


def print_repeat(programs, boots):
    print("== from boot to boot: total instructions, faults, syscalls")
    print("%-26s %s %9s" % ("program", " ".join(
        "%9s" % ("boot %d" % (i + 1)) for i in range(len(boots))),
        "apart"))
    widest = (0, "")
    for name, label, _, _ in programs:
        totals = [b[name]["total"] for b in boots]
        apart = (max(totals) - min(totals)) / min(totals)
        widest = max(widest, (apart, label))
        others = "  faults %s  syscalls %s" % (
            "/".join("%d" % b[name]["faults"] for b in boots),
            "/".join("%d" % b[name]["syscalls"] for b in boots))
        print("%-26s %s %8.2f%%%s" % (label, " ".join(
            "%9d" % t for t in totals), 100 * apart, others))
    print("widest: %.2f %% apart (%s)" % (100 * widest[0], widest[1]))


def first_line(path, most=None):
    """The first line of the file at PATH, or of its first MOST bytes."""
    with open(path, "rb") as f:
        head = f.read() if most is None else f.read(most)
    return head.split(b"\n")[0].decode("utf-8", "replace")


def print_times(programs, rounds, results):
    """Over the rounds: the mean of the means, the median of the medians,
    the least minimum, the range of the ratio to busybox true in the same
    round and the failed runs; then what one plain run printed first."""
    def timed(name):
        return [fields(read(os.path.join(results, "%s.%d.out" % (name, n))))
                for n in range(1, rounds + 1)]

    floors = [t["mean_us"] for t in timed(FLOOR)]
    print("%-25s %9s %9s %9s %15s %6s  %s" %
          ("program", "mean us", "median us", "min us", "x busybox true",
           "failed", "output once"))
    for name, label, _ in programs:
        times = timed(name)
        ratios = [t["mean_us"] / f for t, f in zip(times, floors)]
        medians = sorted(t["median_us"] for t in times)
        once = os.path.join(results, name + ".once")
        status = read(once + ".rc").strip()
        said = first_line(once + ".out", 60) if status == "0" else \
            "status %s: %s" % (status, first_line(once + ".err"))
        print("%-25s %9.0f %9d %9d %15s %6d  %s" %
              (label, sum(t["mean_us"] for t in times) / rounds,
               medians[(rounds - 1) // 2], min(t["min_us"] for t in times),
               "%.2f-%.2f" % (min(ratios), max(ratios)),
               sum(t["failed"] for t in times), said))


def main():
    what = sys.argv[1]
    programs = [line.split("|", 3 if what == "counts" else 2) for line in
                read(sys.argv[2]).splitlines() if line]
    if what == "times":
        print_times(programs, int(sys.argv[3]), sys.argv[4])
        return 0
    boots = []
    for n, bdir in enumerate(sys.argv[3:], 1):
        figures = boot_figures(bdir, programs)
        print_boot(n, bdir, programs, figures)
        print()
        if not isinstance(figures, str):
            boots.append(figures)
    if len(boots) > 1:
        print_repeat(programs, boots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
