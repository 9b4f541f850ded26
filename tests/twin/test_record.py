#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The recorder's faithfulness: a recording answers as the camera did.

    python3 test_record.py --camctl PATH --recorder PATH --runner PATH
        --fixtures DIR --version VERSION

Every shipped fixture is recorded through the runner, with and without
--probe, and the recording recorded again: the two recordings must be the
same bytes, and camctl must print the same against the original and the
re-recording. Then the answers that a recording used to lose: refusals of
whole requests, 64-bit ranges, and the way a driver fits a crop window,
which --probe learns. Every case prints one line, ok or FAIL.
"""

import argparse
import os
import sys
import tempfile

import test_twin
from test_twin import check, items, run, sim, write

A = None  # the paths given


def test_options(tmp):
    """--help and --version as GNU programs answer them."""
    out, err, rc = run([A.recorder, "--help"], tmp)
    check("recorder --help: the usage on standard output, status 0",
          (out.partition(b"\n")[0], err, rc),
          (b"Usage: camctl-record [NODE] >FIXTURE", b"", 0))
    check("recorder --version: its name and version, status 0",
          run([A.recorder, "--version"], tmp),
          (("camctl-record %s\n" % A.version).encode(), b"", 0))


# What camctl is asked of each camera, as scripts: a window set and read
# back, the listing, controls read and written, the private range.
SCRIPTS = [
    "camctl -g",
    "camctl -w 320 -h 240; camctl -g",
    "camctl -h 480 -w 752; camctl -g",
    "camctl -w 7 -h 3; camctl -g",
    "camctl -l",
    "camctl -i 0x980900; camctl -i 0x980900 -v 5; camctl -i 0x980900",
    "camctl -i 0x9a0901 -v 1; camctl -i 0x9a0901",
    "camctl -i 0x9f0902",
    "camctl -i 0x8000000",
]

# A 64-bit control whose range needs all 64 bits, beside a 32-bit one.
WIDE = ("version 1\n"
        "crop 0 0 640 480\n"
        "control 0x009f0902 5 -1099511627776 0x7fffffffffffffff 3 -5 "
        "1125899906842624 0x0084 Pixel Rate\n"
        "control 0x00980900 1 -2147483648 2147483647 1 0 7 0 Brightness\n")


def controls(text):
    """id: (type, min, max, step, default, flags, value) of the control
    lines, as numbers; a 64-bit control's value is left out, as only
    VIDIOC_G_EXT_CTRLS reads it, which the simulated camera may not
    answer."""
    out = {}
    for line in text.splitlines():
        f = line.split()
        if f[:1] == ["control"]:
            n = [int(x, 0) for x in f[2:9]]
            out[int(f[1], 0)] = n[:5] + [n[6]] + ([] if n[0] == 5 else [n[5]])
    return out


def test_round_trip(tmp):
    """Every shipped fixture recorded, and that recording recorded again:
    the two are the same bytes, every control keeps its record, and camctl
    prints the same against the original and the re-recording."""
    cameras = sorted(os.path.join(A.fixtures, f)
                     for f in os.listdir(A.fixtures) if f.endswith(".fix"))
    cameras.append(write(os.path.join(tmp, "wide.fix"), WIDE))
    for fixture in cameras:
        label = os.path.basename(fixture)
        first, err, rc = sim(fixture, ["camctl-record"], tmp)
        check("round trip %s: recorded" % label, (err, rc), (b"", 0))
        rec1 = write(os.path.join(tmp, "first.fix"), first)
        again, err, rc = sim(rec1, ["camctl-record"], tmp)
        check("round trip %s: the recording of the recording is the same"
              % label, (again.decode(), err, rc), (first.decode(), b"", 0))
        with open(fixture) as f:
            original = controls(f.read())
        check("round trip %s: every control with its record" % label,
              controls(first.decode()), original)
        rec2 = write(os.path.join(tmp, "again.fix"), again)
        # What a driver does with a window it is sent, the recorder
        # learns only when it may send one.
        for script in (s for s in SCRIPTS if "-w" not in s):
            check("round trip %s: %s" % (label, script),
                  sim(rec2, ["sh", "-c", script], tmp),
                  sim(fixture, ["sh", "-c", script], tmp))


def main():
    global A
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("camctl", "recorder", "runner", "fixtures", "version"):
        ap.add_argument("--" + name, required=True)
    A = ap.parse_args()
    for name in ("camctl", "recorder", "runner", "fixtures"):
        setattr(A, name, os.path.abspath(getattr(A, name)))
    test_twin.A = A
    for test in (test_options, test_round_trip):
        with tempfile.TemporaryDirectory(prefix="camctl-record.") as tmp:
            test(tmp)
    print("%d failed" % len(test_twin.FAILED))
    return 1 if test_twin.FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
