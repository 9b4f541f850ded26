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

import os
import shlex
import sys
import tempfile

import test_twin
from checks import arguments, check, verdict
from test_twin import items, run, sim, write

A = None  # the paths given


def test_options(tmp):
    """--help and --version as GNU programs answer them."""
    out, err, rc = run([A.recorder, "--help"], tmp)
    check("recorder --help: the usage on standard output, status 0",
          (out.partition(b"\n")[0], err, rc),
          (b"Usage: camctl-record [--probe] [NODE] >FIXTURE", b"", 0))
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
        "hand-written\n"
        "crop 0 0 640 480\n"
        "control 0x009f0902 5 -1099511627776 0x7fffffffffffffff 3 -5 "
        "1125899906842624 0x0084 Pixel Rate\n"
        "control 0x00980900 1 -2147483648 2147483647 1 0 7 0 Brightness\n")


# A TV input of 720 x 576 whose driver keeps edges even, rounds sizes up to
# even, raises a window to 16 x 16 and moves it inside the bounds, as the
# probes the recorder sends would find it; and refuses one window camctl
# sends, which must be answered as it was rather than fitted.
TV = ("version 1\n"
      "hand-written\n"
      "crop 0 0 720 576\n"
      "cropcap 0 0 720 576 0 0 720 576\n"
      "crop-probe 129 129 321 257 128 128 322 258\n"
      "crop-probe 149 149 341 277 148 148 342 278\n"
      "crop-probe 191 191 383 319 190 190 384 320\n"
      "crop-probe 128 128 320 256 128 128 320 256\n"
      "crop-probe 0 0 784 640 0 0 720 576\n"
      "crop-probe 128 128 1 1 128 128 16 16\n"
      "crop-probe 560 448 320 256 400 320 320 256\n"
      "crop-probe -64 -64 320 256 0 0 320 256\n"
      "crop-probe 219 120 321 241 EBUSY\n"
      "crop-probe 0 0 720 576 0 0 720 576\n")

# Sets the crop target to the window given, and prints the one it got back.
SET_SELECTION = """
import fcntl, os, struct, sys
sel = bytearray(struct.pack("=3I2i2I36x", 1, 0, 0,
                            *map(int, sys.argv[1:5])))
fcntl.ioctl(os.open("/dev/video2", os.O_RDWR), 0xc040565f, sel)
print(*struct.unpack_from("=2i2I", sel, 12))
"""

CROP_CASES = [
    # (what, script, what it prints)
    ("320 x 240: the top taken down to an even row",
     "camctl -w 320 -h 240; camctl -g",
     b"left 220, top 120, width 320, height240\n"),
    ("752 x 480: cut to the bounds' width and moved inside them",
     "camctl -h 480 -w 752; camctl -g",
     b"left 0, top 0, width 720, height480\n"),
    ("7 x 3: raised to the smallest window",
     "camctl -w 7 -h 3; camctl -g",
     b"left 376, top 238, width 16, height16\n"),
    ("323 x 243: sizes rounded up to even, edges down",
     "camctl -w 323 -h 243; camctl -g",
     b"left 218, top 118, width 324, height244\n"),
    ("a probed window answers as the driver did",
     "camctl -w 321 -h 241 || camctl -g",
     b"left 0, top 0, width 720, height576\n"),
    ("VIDIOC_S_SELECTION fits as VIDIOC_S_CROP, and gives the window kept",
     "python3 -c %s 33 17 401 301; camctl -g" % shlex.quote(SET_SELECTION),
     b"32 16 402 302\nleft 32, top 16, width 402, height302\n"),
]


def test_crop_probes(tmp):
    """A recording with probes fits the windows camctl sends as its driver
    does; one without keeps them as sent."""
    tv = write(os.path.join(tmp, "tv.fix"), TV)
    for what, script, want in CROP_CASES:
        out, err, rc = sim(tv, ["sh", "-c", script], tmp)
        check("crop-probe: " + what, out, want)
    check("crop-probe: a refusal probed is the driver's",
          sim(tv, ["camctl", "-w", "321", "-h", "241"], tmp),
          (b"", b"Error sending v4l2 ioctl: Device or resource busy\n", 1))
    plain = write(os.path.join(tmp, "plain.fix"),
                  "\n".join(TV.splitlines()[:3]) + "\n")
    check("crop-probe: without probes a window is kept as sent",
          sim(plain, ["sh", "-c", "camctl -w 320 -h 240; camctl -g"],
              tmp)[0], b"left 220, top 121, width 320, height240\n")


# A TV input's pixel aspect, an auto cluster, an array and a compound
# control with their payloads, as vivid has them.
CLUSTERED = ("version 1\n"
             "hand-written\n"
             "crop 4 1 752 480\n"
             "cropcap 0 0 760 488 0 0 760 488 54 59\n"
             "control 0x00980912 2 0 1 1 1 1 0x0008 Gain, Automatic\n"
             "control 0x00980913 1 0 255 1 100 100 0x0090 Gain\n"
             "control 0x00980914 2 0 1 1 0 0 0x0000 Horizontal Flip\n"
             "control 0x0098f909 0x0103 16 8192 1 24 0 0x0100 "
             "U16 8x16 Matrix\n"
             "array 0x0098f909 2 128 8 16\n"
             "payload 0x0098f909 64 1800180018001800" + "00" * 56 + "\n"
             "control 0x0098f90b 0x0106 0 0 0 0 0 0x0100 Area\n"
             "array 0x0098f90b 8 1\n"
             "payload 0x0098f90b 0 e8030000d0070000\n"
             "auto-cluster 0x00980912 0 0x0090 0x00980913\n")


def test_learnt(tmp):
    """What --probe learns of the controls, and what a recording keeps of
    the pixel aspect and the payloads: the lines the camera was given,
    and the flags of a cluster as its auto control's value leaves them."""
    cam = write(os.path.join(tmp, "clustered.fix"), CLUSTERED)
    kinds = ("cropcap", "array", "payload", "auto-cluster")
    want = [l for l in items(CLUSTERED) if l.startswith(kinds)]
    for options in ([], ["--probe"]):
        out, err, rc = sim(cam, ["camctl-record"] + options, tmp)
        check("recorder %s: aspect, shapes, payloads%s" %
              (" ".join(options) or "plain",
               ", the auto cluster" if options else ""),
              ([l for l in items(out.decode()) if l.startswith(kinds)],
               err, rc),
              (want if options else want[:-1], b"", 0))
    log = os.path.join(tmp, "payloads.log")
    sim(cam, ["camctl-record"], tmp, "--log", log)
    check("recorder: the log shows a payload's id, not its address",
          [l for l in log_lines(log) if "EXT_CTRLS" in l],
          ["VIDIOC_G_EXT_CTRLS which=0x00000000 0x%s -> 0 0x%s" % (i, i)
           for i in ("0098f909", "0098f90b")])
    state = os.path.join(tmp, "state")
    out, err, rc = sim(cam, ["sh", "-c", "camctl -i 0x980912 -v 0 >/dev/null"
                             " && camctl-record --probe"], tmp,
                       "--state", state)
    gain = [l.split()[8] for l in out.decode().splitlines()
            if l.startswith("control 0x00980913")]
    check("recorder --probe: gain active with automatic gain off, and "
          "still its cluster's", (gain, want[-1] in out.decode(), rc),
          (["0x0000"], True, 0))


def log_lines(path):
    """The request log's lines; none if nothing opened the node."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def test_probe_writes(tmp):
    """Only --probe writes to the camera, on a node opened read-write, and
    it leaves the window it found; a window it cannot put back is said."""
    tv = write(os.path.join(tmp, "tv.fix"), TV)
    log, state = os.path.join(tmp, "log"), os.path.join(tmp, "state")
    sim(tv, ["camctl-record"], tmp, "--log", log)
    lines = log_lines(log)
    check("recorder: read-only without --probe",
          (lines[:1], [l for l in lines if "S_CROP" in l]),
          (["open /dev/video2 flags=0x80000 -> 0"], []))
    if os.path.exists(log):
        os.remove(log)
    out, err, rc = sim(tv, ["sh", "-c", "camctl -w 320 -h 240 && "
                            "camctl-record --probe >/dev/null && camctl -g"],
                       tmp, "--log", log, "--state", state)
    lines = log_lines(log)
    check("recorder --probe: read-write, windows sent, the one found "
          "restored",
          (out, err, rc, lines[2:3],
           len([l for l in lines if "S_CROP" in l])),
          (b"left 220, top 120, width 320, height240\n", b"", 0,
           ["open /dev/video2 flags=0x80002 -> 0"], 10))
    stuck = write(os.path.join(tmp, "stuck.fix"),
                  "hand-written\ncrop 4 1 752 480\n"
                  "crop-probe 4 1 752 480 EBUSY\n")
    out, err, rc = sim(stuck, ["camctl-record", "--probe"], tmp)
    check("recorder --probe: a window that cannot be put back",
          (err, rc, out.endswith(b"end\n")),
          (b"camctl-record: the crop window left 4, top 1, width 752, "
           b"height 480 could not be restored\n", 1, False))


def controls(text):
    """id: (type, min, max, step, default, flags, value) of the control
    lines, as numbers."""
    out = {}
    for line in text.splitlines():
        f = line.split()
        if f[:1] == ["control"]:
            n = [int(x, 0) for x in f[2:9]]
            out[int(f[1], 0)] = n[:5] + [n[6], n[5]]
    return out


def test_round_trip(tmp):
    """Every shipped fixture recorded, and that recording recorded again:
    the two are the same bytes, every control keeps its record, and camctl
    prints the same against the original and the re-recording."""
    cameras = sorted(os.path.join(A.fixtures, f)
                     for f in os.listdir(A.fixtures) if f.endswith(".fix"))
    cameras.append(write(os.path.join(tmp, "wide.fix"), WIDE))
    cameras.append(write(os.path.join(tmp, "tv.fix"), TV))
    cameras.append(write(os.path.join(tmp, "clustered.fix"), CLUSTERED))
    for fixture, options in ((f, o) for f in cameras
                             for o in ([], ["--probe"])):
        label = " ".join([os.path.basename(fixture)] + options)
        first, err, rc = sim(fixture, ["camctl-record"] + options, tmp)
        check("round trip %s: recorded" % label, (err, rc), (b"", 0))
        rec1 = write(os.path.join(tmp, "first.fix"), first)
        again, err, rc = sim(rec1, ["camctl-record"] + options, tmp)
        check("round trip %s: the recording of the recording is the same"
              % label, (again.decode(), err, rc), (first.decode(), b"", 0))
        with open(fixture) as f:
            original = controls(f.read())
        check("round trip %s: every control with its record" % label,
              controls(first.decode()), original)
        rec2 = write(os.path.join(tmp, "again.fix"), again)
        # What a driver does with a window it is sent, the recorder
        # learns only when it may send one.
        for script in (s for s in SCRIPTS if options or "-w" not in s):
            check("round trip %s: %s" % (label, script),
                  sim(rec2, ["sh", "-c", script], tmp),
                  sim(fixture, ["sh", "-c", script], tmp))


def main():
    global A
    A = arguments(__doc__, ("camctl", "recorder", "runner", "fixtures"),
                  ("version",))
    test_twin.A = A
    for test in (test_options, test_round_trip, test_crop_probes,
                 test_probe_writes, test_learnt):
        with tempfile.TemporaryDirectory(prefix="camctl-record.") as tmp:
            test(tmp)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
