#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The files camctl-sim is given that are no camera, named as typed.

    python3 test_fixture_files.py --camctl PATH --runner PATH --fixtures DIR

Each case lays out files in a scratch directory, runs camctl-sim there
with the paths as a user types them, and compares its standard output,
standard error and status exactly: the command must not run. Every case
prints one line, ok or FAIL with what differed.
"""

import os
import subprocess
import sys
import tempfile

from checks import arguments, check, environment, verdict

REFUSED = b"the kernel's control framework refuses such a control"
GAIN = b"control 0x00980913 1 16 64 1 16 20 0 Gain\n"

# (what, files to lay out, runner arguments, stderr, status); "SENSOR" in
# the arguments stands for the sensor fixture.
CASES = [
    ("an empty file, as a failed copy leaves, is no camera",
     {"camera.fix": b""}, ["camera.fix", "--", "camctl", "-i", "0x980913"],
     b"camctl-sim: camera.fix: the file is empty, not a recording "
     b"(camctl-record starts one with a version and a 'recorded' line)\n",
     99),
    ("a mistake in a fixture names it as typed",
     {"cams/bad.fix": b"version 1\nrecorded\nbogus\nend\n"},
     ["cams/bad.fix", "--", "camctl", "-l"],
     b"camctl-sim: cams/bad.fix:3: unknown keyword 'bogus'\n", 99),
    ("a state value its control cannot hold names the state file as typed",
     {"st/camera.state": b"value 0x00980913 9999\n"},
     ["SENSOR", "--state", "st/camera.state", "--", "camctl", "-l"],
     b"camctl-sim: st/camera.state:1: control 0x00980913: value 9999 is "
     b"outside MIN 16 to MAX 64\n", 99),
    ("a directory given as the fixture is named",
     {"cams/x": b""}, ["cams", "--", "camctl", "-l"],
     b"camctl-sim: cams: a directory, not a fixture file\n", 99),
    ("a fixture in UTF-16 is named",
     {"u16.fix": b"\xff\xfe" + "version 1\n".encode("utf-16-le")},
     ["u16.fix", "--", "camctl", "-l"],
     b"camctl-sim: u16.fix:1: the file is UTF-16 text (its byte-order mark "
     b"says so): save it as ASCII or UTF-8\n", 99),
    ("a recording that ends inside a line is a copy cut short",
     {"cut.fix": b"version 1\nrecorded\n" + GAIN + b"control 0x0098"},
     ["cut.fix", "--", "camctl", "-l"],
     b"camctl-sim: cut.fix:4: missing TYPE (the file ends inside this "
     b"line: the copy is cut short)\n", 99),
    ("a hand-written file may lack its last line end: no copy is blamed",
     {"hand.fix": b"hand-written\ncontrol 0x00980913 1 16 64"},
     ["hand.fix", "--", "camctl", "-l"],
     b"camctl-sim: hand.fix:2: missing STEP\n", 99),
    ("a record no driver registers is refused before the command runs",
     {"step.fix": b"hand-written\ncontrol 0x00980913 1 16 64 0 16 16 0 G\n"},
     ["step.fix", "--", "camctl", "-l"],
     b"camctl-sim: step.fix:2: control 0x00980913: STEP 0 is below 1: " +
     REFUSED + b"\n", 99),
]


def run(a, tmp, args):
    r = subprocess.run([a.runner] + args, cwd=tmp,
                       env=environment(os.path.dirname(a.camctl)),
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=60)
    return r.stdout, r.stderr, r.returncode


def main():
    a = arguments(__doc__, ("camctl", "runner", "fixtures"))
    sensor = os.path.join(a.fixtures, "sensor.fix")
    for what, files, args, err, status in CASES:
        with tempfile.TemporaryDirectory(prefix="camctl-files.") as tmp:
            for name, data in files.items():
                path = os.path.join(tmp, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            got = run(a, tmp, [sensor if x == "SENSOR" else x for x in args])
        check(what, got, (b"", err, status))
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
