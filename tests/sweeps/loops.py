#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""A walk that a driver's answers make go on for hours keeps going.

    python3 loops.py --tool PATH --preload LIB [--emulator CMD] [--seconds S]

The listing's walks always end: within a range the driver's answers must
climb, and a menu's index stops at 0xffffffff. A menu whose range is the
whole 32 bits, with every index answered, still ends only after 4294967296
item lines, which takes hours. This test lists such a camera for a few
seconds and stops the tool; by then the tool must still be listing, with
nothing on standard error, having printed the header, the menu's line and
one item line for each index asked, the indexes asked one by one from 0
with nothing else in between, and more output in the second half of the
time than at its middle. The random sweeps leave this camera out.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import harness
import tool_options  # tests/, on the path harness sets

FIXTURE = ["hand-written",
           "quirk literal-ids",
           "quirk unsigned-menus",
           "quirk unchecked-ranges",
           "control 0x08000000 3 0 -1 1 0 0 0 Endless Menu",
           "menu-any 0x08000000 Item"]
FIRST_LINES = [
    b"ID:         Control name                     type   val    def"
    b"     min -   max   step",
    b"0x08000000: Endless Menu                     MENU     0 [    0]"
    b" [    0 -    -1]     1",
    b"  Menu items:"]
# The standard range's queries come before them, each answered EINVAL.
MENU_REQUESTS = ["VIDIOC_QUERYCTRL id=0x08000000 -> 0",
                 "VIDIOC_G_CTRL id=0x08000000 -> 0 value=0"]
ITEM = b"  Item"
# Items the tool must have listed by the end, even under an emulator: it
# lists about 160,000 a second natively.
LEAST_ITEMS = 100


def whole_lines(data):
    """The lines of DATA that ended; a stopped tool may leave half a one."""
    return data.split(b"\n")[:-1]


def run(runner, tmp, seconds):
    """Lists the camera for SECONDS; returns the status (None: it was still
    running and was stopped) and stdout's size at the middle and the end."""
    fixture = os.path.join(tmp, "device.fix")
    with open(fixture, "w", encoding="ascii") as f:
        f.write("".join(line + "\n" for line in FIXTURE))
    camsim = {"CAMSIM_FIXTURE": fixture,
              "CAMSIM_LOG": os.path.join(tmp, "requests.log")}
    out_path = os.path.join(tmp, "out")
    with open(out_path, "wb") as out, \
            open(os.path.join(tmp, "err"), "wb") as err:
        proc = subprocess.Popen(runner.command(["-l"], camsim),
                                env=runner.environment(camsim), cwd=tmp,
                                stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err)
        sizes = []
        for _ in range(2):
            time.sleep(seconds / 2)
            sizes.append(os.path.getsize(out_path))
        status = proc.poll()
        if status is None:
            proc.kill()
            proc.wait()
    return status, sizes


def log_problems(path, items):
    """The requests: the menu's query and read after the queries of the
    controls the camera lacks, then its items one by one from index 0, each
    answered, at least as many as were printed. The log is read as it
    goes: a few seconds of it are tens of megabytes."""
    with open(path, "rb") as f:
        lines = (l.decode("ascii", "backslashreplace") for l in f
                 if l.endswith(b"\n"))  # the last may be half a line
        line = next(lines, "").rstrip("\n")
        n = 1
        for line in lines:
            line = line.rstrip("\n")
            if not (line.startswith("VIDIOC_QUERYCTRL") and
                    line.endswith(" -> EINVAL")):
                break
            n += 1
        second = next(lines, "").rstrip("\n")
        if [line, second] != MENU_REQUESTS:
            return ["after the open and %d missing controls: %r"
                    % (n - 1, [line, second])]
        asked = 0
        for line in lines:
            want = "VIDIOC_QUERYMENU id=0x08000000 index=%d -> 0\n" % asked
            if line != want:
                return ["request %d is %r, %r was due"
                        % (n + 3 + asked, line, want)]
            asked += 1
    if asked < items:
        return ["%d items printed, only %d asked for" % (items, asked)]
    return []


def problems(tmp, status, sizes):
    with open(os.path.join(tmp, "out"), "rb") as f:
        out = whole_lines(f.read())
    with open(os.path.join(tmp, "err"), "rb") as f:
        err = f.read()
    found = []
    if status is not None:
        found.append("the listing ended by itself, with status %d" % status)
    if err:
        found.append("stderr: %r" % err[:200])
    if out[:3] != FIRST_LINES:
        return found + ["stdout begins %r" % out[:3]]
    items = out[3:]
    odd = next((l for l in items if l != ITEM), None)
    if odd is not None:
        found.append("an item line %r, not %r" % (odd, ITEM))
    if len(items) < LEAST_ITEMS:
        found.append("only %d item lines" % len(items))
    if sizes[1] <= sizes[0]:
        found.append("no output after the middle of the time (%d bytes "
                     "then, %d at the end)" % tuple(sizes))
    print("%d item lines, stdout %d bytes at the middle, %d at the end"
          % (len(items), sizes[0], sizes[1]))
    return found + log_problems(os.path.join(tmp, "requests.log"),
                                len(items))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    tool_options.add_tool_options(parser)
    parser.add_argument("--seconds", type=float, default=2.0,
                        help="how long the listing goes on")
    opts = parser.parse_args()
    tmp = tempfile.mkdtemp(prefix="camctl-loops-")
    try:
        status, sizes = run(harness.runner(opts), tmp, opts.seconds)
        found = problems(tmp, status, sizes)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    title = "a menu from 0 to 0xffffffff, every index answered: camctl -l"
    if found:
        print("FAIL %s\n%s" % (title, "\n".join("  " + p for p in found)))
        return 1
    print("ok   %s" % title)
    return 0


if __name__ == "__main__":
    sys.exit(main())
