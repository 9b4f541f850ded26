#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""What is left of walks that a driver's answers can make go on and on.

    python3 loops.py --tool PATH --preload LIB [--emulator CMD] [--seconds S]

The listing's walks always end: within a range the driver's answers must
climb, and a menu's index stops at 0xffffffff. A menu whose range is the
whole 32 bits, with every index answered, still ends only after 4294967296
item lines, which takes hours. This script runs such a camera, stops the
tool after a few seconds and prints what it had done by then; it observes
and never fails, so it is no ctest test. The random sweeps leave this camera
out.
"""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import run_cases  # noqa: E402

CASES = [
    ("menu from 0 to 0xffffffff (maximum -1), every index answered",
     ["-l"],
     ["hand-written",
      "quirk literal-ids",
      "quirk unsigned-menus",
      "control 0x08000000 3 0 -1 1 0 0 0 Endless Menu",
      "menu-any 0x08000000 Item"]),
]

LOG_ID = re.compile(r"id=(0x[0-9a-f]{8})")


def observe(runner, args, fixture_lines, seconds):
    tmp = tempfile.mkdtemp(prefix="camctl-loops-")
    try:
        fixture = os.path.join(tmp, "device.fix")
        with open(fixture, "w", encoding="ascii") as f:
            f.write("".join(line + "\n" for line in fixture_lines))
        log = os.path.join(tmp, "requests.log")
        camsim = {"CAMSIM_FIXTURE": fixture, "CAMSIM_LOG": log}
        out_path = os.path.join(tmp, "out")
        err_path = os.path.join(tmp, "err")
        start = time.monotonic()
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen(runner.command(args, camsim),
                                    env=runner.environment(camsim), cwd=tmp,
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err)
            try:
                status = proc.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
                status = None
        elapsed = time.monotonic() - start
        return summary(status, elapsed, out_path, err_path, log)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def summary(status, elapsed, out_path, err_path, log_path):
    with open(out_path, "rb") as f:
        out = f.read()
    with open(err_path, "rb") as f:
        err = f.read()
    lines = out.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    asked = collections.Counter()
    requests = 0
    first = []
    last = collections.deque(maxlen=3)
    if os.path.exists(log_path):
        with open(log_path, encoding="ascii", errors="replace") as f:
            for line in f:
                requests += 1
                line = line.rstrip("\n")
                if len(first) < 6:
                    first.append(line)
                last.append(line)
                m = LOG_ID.search(line)
                if m and line.startswith("VIDIOC_QUERYCTRL"):
                    asked[m.group(1)] += 1
    text = []
    if status is None:
        text.append("still running after %.1f s, then killed" % elapsed)
    elif status < 0:
        text.append("killed by signal %d after %.1f s" % (-status, elapsed))
    else:
        text.append("ended by itself with status %d after %.2f s"
                    % (status, elapsed))
    repeated = collections.Counter(lines).most_common(2)
    text.append("stdout: %d lines; most repeated: %s" % (
        len(lines), "; ".join("%r x%d" % (l.decode("latin-1"), n)
                              for l, n in repeated) or "none"))
    if err:
        text.append("stderr: %r" % err.decode("latin-1")[:200])
    text.append("requests: %d, queries of %d distinct ids%s" % (
        requests, len(asked), "" if not asked else
        " (most asked: %s)" % ", ".join("%s x%d" % kv
                                        for kv in asked.most_common(3))))
    text.append("first requests: " + " | ".join(first))
    text.append("last requests: " + " | ".join(last))
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--preload", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--seconds", type=float, default=2.0,
                        help="how long each run may go on")
    opts = parser.parse_args()
    os.environ.setdefault("ASAN_OPTIONS",
                          "verify_asan_link_order=0:detect_leaks=1")
    runner = run_cases.Runner(os.path.abspath(opts.tool),
                              os.path.abspath(opts.preload), opts.emulator)
    for title, args, fixture in CASES:
        print("== " + title)
        print("   camctl " + " ".join(args))
        for line in fixture:
            print("   > " + line)
        for line in observe(runner, args, fixture, opts.seconds):
            print("   " + line)
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
