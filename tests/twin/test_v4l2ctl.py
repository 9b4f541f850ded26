#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Debian's v4l2-ctl against the simulated camera, beside camctl.

    python3 test_v4l2ctl.py --camctl PATH --runner PATH --fixtures DIR
        --expected FILE [--update]

Bring-up scripts mix v4l2-ctl and camctl, so v4l2-ctl must find the node
a V4L2 device and get the answers the recorded driver gave. Each case is
a script of commands run under camctl-sim, one run sharing its state as a
board does; what each command prints and its status are compared with
FILE (v4l2ctl.expected), which --update writes afresh: check the
difference against a real driver before committing it. Exits 77 (skipped)
when v4l2-ctl is not installed.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from checks import arguments, environment

V4L2 = "v4l2-ctl -d /dev/video2 "

# Lines added to a shipped fixture for some cases: the crop bounds and
# default of a 752x480 array behind 4 dark columns and 1 dark row, and a
# camera-class exposure in steps of 10, whose writes go through
# VIDIOC_S_EXT_CTRLS (v4l2-ctl sets user-class controls one at a time
# with VIDIOC_S_CTRL, the others by class).
CROPCAP = "cropcap 0 0 760 482 4 1 752 480\n"
STEPPED = "control 0x009a0902 1 1 10001 10 101 101 0x0000 " \
          "Exposure Time, Absolute\n"

# (name, fixture, lines added, commands). What each answer follows, as the
# kernel's control framework and V4L2 core give it (vivid answers so):
CASES = [
    # The walk with NEXT_CTRL | NEXT_COMPOUND, class headings from the class
    # controls; user-class values through VIDIOC_G_CTRL, the others through
    # VIDIOC_G_EXT_CTRLS with which = their class; a 64-bit control with
    # its whole range, as v4l2_query_ext_ctrl gives it.
    ("list-ctrls", "sensor.fix", "", [V4L2 + "--list-ctrls"]),
    ("list-ctrls-menus", "sensor.fix", "", [V4L2 + "--list-ctrls-menus"]),
    # Items a driver skips are left out of the menu listing, and a value
    # that names one is EINVAL (std_validate_elem).
    ("skipped menu items", "webcam.fix", "",
     [V4L2 + "--list-ctrls-menus",
      V4L2 + "-c auto_exposure=2",
      V4L2 + "-c auto_exposure=1",
      V4L2 + "-C auto_exposure"]),
    # Several classes in one -C: one VIDIOC_G_EXT_CTRLS per class.
    ("get-ctrl", "sensor.fix", "",
     [V4L2 + "-C gain,auto_exposure,pixel_rate,exposure",
      V4L2 + "-C no_such_control"]),
    # ROUND_TO_RANGE: to the step from the minimum, clamped to the range;
    # a menu value out of range is ERANGE, a read-only control EACCES, and
    # VIDIOC_S_EXT_CTRLS then sets error_idx to count, so v4l2-ctl names
    # no control.
    ("set-ctrl", "sensor.fix", STEPPED,
     [V4L2 + "-c exposure_time_absolute=1234,auto_exposure=1",
      V4L2 + "-C exposure_time_absolute,auto_exposure",
      V4L2 + "-c exposure_time_absolute=99999",
      V4L2 + "-C exposure_time_absolute",
      V4L2 + "-c exposure_time_absolute=-5",
      V4L2 + "-C exposure_time_absolute",
      V4L2 + "-c auto_exposure=2",
      V4L2 + "-c pixel_rate=5",
      V4L2 + "-c gain=20,auto_exposure=0",
      V4L2 + "-C gain,auto_exposure"]),
    # VIDIOC_G_CROP and VIDIOC_CROPCAP the core makes of the crop selection
    # and its bounds and default; a window set by either request is the one
    # both read back. A driver that crops and does not compose answers the
    # compose targets EINVAL.
    ("crop", "sensor.fix", CROPCAP,
     [V4L2 + "--get-cropcap",
      V4L2 + "--get-crop",
      V4L2 + "--set-crop=left=100,top=50,width=320,height=240",
      V4L2 + "--get-crop",
      V4L2 + "--get-selection target=crop",
      V4L2 + "--set-selection target=crop,left=8,top=2,width=640,height=400",
      V4L2 + "--get-crop",
      V4L2 + "--get-selection target=crop_bounds",
      V4L2 + "--get-selection target=crop_default",
      V4L2 + "--get-selection target=compose"]),
    # No cropcap line: the bounds are not known (ENODATA).
    ("crop without bounds", "sensor.fix", "", [V4L2 + "--get-cropcap"]),
    # uvcvideo refuses the crop selection (EINVAL), and has no way to set
    # it (ENOTTY); the fixture's fail lines say so.
    ("crop refused", "webcam.fix", "",
     [V4L2 + "--get-crop", V4L2 + "--set-crop=width=320",
      V4L2 + "--get-selection target=crop",
      V4L2 + "--set-selection target=crop,width=320,height=240"]),
    # One camera for both tools: the values and the window one writes are
    # those the other reads.
    ("with camctl", "sensor.fix", "",
     [V4L2 + "-c auto_exposure=1,gain=40",
      "camctl -i 0x009a0901",
      "camctl -i 0x00980913",
      "camctl -w 320 -h 240",
      V4L2 + "--get-crop",
      "camctl -i 0x009a0901 -v 0",
      V4L2 + "-C auto_exposure"]),
    # A sensor's sub-device behind /dev/video2: v4l2-ctl takes it for one
    # by its uevent file and asks VIDIOC_SUBDEV_QUERYCAP, then lists and
    # sets the controls as on a video node, camctl beside it.
    ("sub-device", "vimc-sensor.fix", "",
     [V4L2 + "-c horizontal_flip=1,test_pattern=2",
      "camctl -i 0x00980914",
      V4L2 + "--list-ctrls"]),
]

HEADER = """\
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What Debian's v4l2-ctl (1.22) and camctl print under camctl-sim, for the
# cases of test_v4l2ctl.py: each case's commands, run in one script, with
# their output and status. Written by test_v4l2ctl.py --update; check a
# difference against a real driver before committing it.
"""


def script(commands):
    """A shell script that shows each command, its output and status."""
    lines = []
    for command in commands:
        lines.append("echo %s" % shlex.quote("$ " + command))
        lines.append("%s 2>&1" % command)
        lines.append('echo "[status $?]"')
    return "\n".join(lines) + "\n"


def run_case(args, tmp, fixture, added, commands):
    path = os.path.join(args.fixtures, fixture)
    if added:
        with open(path) as f:
            text = f.read()
        path = os.path.join(tmp, fixture)
        with open(path, "w") as f:
            f.write(text + added)
    r = subprocess.run([args.runner, path, "--", "sh", "-c",
                        script(commands)],
                       env=environment(os.path.dirname(args.camctl)),
                       cwd=tmp, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    return r.stdout.decode() + r.stderr.decode() + \
        ("" if r.returncode == 0 else "[runner status %d]\n" % r.returncode)


def sections(text):
    """{case name: its lines} of an expected file."""
    out, name = {}, None
    for line in text.splitlines(keepends=True):
        if name is None and line.startswith("#"):
            continue
        if line.startswith("== "):
            name = line[3:].rstrip("\n")
            out[name] = ""
        elif name is not None:
            out[name] += line
    return out


def main():
    args = arguments(__doc__, ("camctl", "runner", "fixtures", "expected"),
                     flags=("update",))
    if not shutil.which("v4l2-ctl"):
        print("skipped: v4l2-ctl is not installed (Debian's v4l-utils)")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        got = {name: run_case(args, tmp, fixture, added, commands)
               for name, fixture, added, commands in CASES}
    if args.update:
        with open(args.expected, "w") as f:
            f.write(HEADER)
            for name, _, _, _ in CASES:
                f.write("== %s\n%s" % (name, got[name]))
        print("wrote " + args.expected)
        return 0
    with open(args.expected) as f:
        want = sections(f.read())
    failed = 0
    for name, _, _, _ in CASES:
        if got[name] == want.get(name):
            print("ok   " + name)
            continue
        failed += 1
        print("FAIL %s\n--- got:\n%s--- want:\n%s" %
              (name, got[name], want.get(name, "(no such case)\n")))
    print("%d of %d cases failed" % (failed, len(CASES)) if failed
          else "all %d cases passed" % len(CASES))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
