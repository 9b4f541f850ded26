#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Every request of a run failing in turn, for a few representative runs.

    python3 sweep_faults.py --tool PATH --preload LIB [--emulator CMD]

Each run is made once on the ready sensor fixture; its request log lists the
requests the run makes. Then the run is repeated once for every position N
of that log and every errno that matters for the request there (EIO for all;
EINVAL for VIDIOC_QUERYCTRL and VIDIOC_QUERYMENU; EACCES for VIDIOC_G_CTRL;
EBUSY and ERANGE for the two writes), with the camera failing exactly its Nth
request ("fail-nth N ERRNO"). Every run, the clean ones included, must match
what the model of the tool says byte for byte: the perror line and status of
a failure that ends the run, nothing printed or asked after it, and what
follows an EINVAL from VIDIOC_QUERYCTRL, which means "no such control".
"""

import errno
import os
import shlex
import sys

import camera_model
import harness
import tool_model
from camera_model import errno_name

RUNS = ["-g",
        "-w 320 -h 240",
        "-g -w 320 -h 240 -l -i 0x980900",
        "-l",
        "-i 0x980900",
        "-i 0x980900 -v 5"]

ERRNOS = {
    camera_model.OPEN: [errno.EIO],
    camera_model.G_CROP: [errno.EIO],
    camera_model.S_CROP: [errno.EIO, errno.EBUSY, errno.ERANGE],
    camera_model.QUERYCTRL: [errno.EIO, errno.EINVAL],
    camera_model.G_CTRL: [errno.EIO, errno.EACCES],
    camera_model.S_CTRL: [errno.EIO, errno.EBUSY, errno.ERANGE],
    camera_model.QUERYMENU: [errno.EIO, errno.EINVAL],
}


def main():
    opts = harness.arguments(__doc__.split("\n")[0]).parse_args()
    print("no random choices: every position of every run below")
    h = harness.Harness(opts)
    try:
        return sweep(h)
    finally:
        h.close()


def sweep(h):
    with open(harness.SENSOR_FIXTURE, encoding="latin-1") as f:
        sensor_text = f.read()
    sensor = camera_model.parse_fixture(sensor_text)
    runs = [[os.fsencode(a) for a in shlex.split(line)] for line in RUNS]

    clean = harness.Tally("clean runs", h.show)
    actual = h.map(lambda args: h.run(args, sensor_text), runs)
    points = []
    for args, got in zip(runs, actual):
        expected = tool_model.expect(sensor, args, h.argv0)
        clean.add(" ".join(map(os.fsdecode, args)),
                  harness.compare(expected, got, args, h.argv0),
                  harness.reproducer(args, fixture_note="sensor.fix"))
        for n, line in enumerate(got.log, 1):
            request = line.split(" ", 1)[0]
            for error in ERRNOS.get(request, [errno.EIO]):
                points.append((args, n, error, line))
        print("%-34s %3d requests" % (" ".join(map(os.fsdecode, args)),
                                      len(got.log)))

    def one(point):
        args, n, error, line = point
        fixture = sensor.copy()
        fixture.fail_nth = (n, error)
        text = sensor_text + "fail-nth %d %s\n" % (n, errno_name(error))
        got = h.run(args, text)
        expected = tool_model.expect(fixture, args, h.argv0)
        return harness.compare(expected, got, args, h.argv0)

    tally = harness.Tally("fault points", h.show)
    for point, problems in zip(points, h.map(one, points)):
        args, n, error, line = point
        note = "sensor.fix + 'fail-nth %d %s'" % (n, errno_name(error))
        tally.add("%s: request %d (%s) fails with %s"
                  % (" ".join(map(os.fsdecode, args)), n, line,
                     errno_name(error)),
                  problems, harness.reproducer(args, fixture_note=note))
    return clean.finish("runs") | tally.finish("fault points")


if __name__ == "__main__":
    sys.exit(main())
