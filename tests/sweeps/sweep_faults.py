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
request ("fail-nth N ERRNO"). A failure ends the run with status 1: the log
stops at request N, standard error holds one line that ends in the C
library's text for the errno (the same words before it for every errno of
one request, the request's own name for the control requests), and what
the run printed is a beginning of what the clean run prints. The clean run
of all the actions does what they do alone, one after the other. EINVAL from
VIDIOC_QUERYCTRL means "no such control": the run goes on, writes nothing
to that id and prints nothing on standard error.
"""

import errno
import os
import shlex
import sys

import harness

# 0x980900 is no control of the sensor; 0x980911 and 0x8000001 are.
RUNS = ["-g",
        "-w 320 -h 240",
        "-g -w 320 -h 240 -l -i 0x980900",
        "-l",
        "-i 0x980900",
        "-i 0x980900 -v 5",
        "-i 0x980911",
        "-i 0x980911 -v 5",
        "-i 0x8000001 -v 7"]

# A run of several actions does what its actions do alone, in order.
COMPOSITE = {"-g -w 320 -h 240 -l -i 0x980900":
             ["-g", "-w 320 -h 240", "-l", "-i 0x980900"]}

ERRNOS = {
    "VIDIOC_S_CROP": [errno.EIO, errno.EBUSY, errno.ERANGE],
    "VIDIOC_QUERYCTRL": [errno.EIO, errno.EINVAL],
    "VIDIOC_G_CTRL": [errno.EIO, errno.EACCES],
    "VIDIOC_S_CTRL": [errno.EIO, errno.EBUSY, errno.ERANGE],
    "VIDIOC_QUERYMENU": [errno.EIO, errno.EINVAL],
}


def main():
    opts = harness.arguments(__doc__.split("\n")[0]).parse_args()
    print("no random choices: every position of every run below")
    h = harness.Harness(opts)
    try:
        return sweep(h)
    finally:
        h.close()


def absent_problems(got, clean, n):
    """EINVAL from the query at n: no such control, no failure."""
    found = []
    if got.stderr:
        found.append("stderr after a control that is not there: %r"
                     % got.stderr)
    asked = harness.field(clean.log[n - 1], "id")
    for line in got.log[n:n + 1]:
        if not line.startswith("VIDIOC_QUERYCTRL") and \
                harness.field(line, "id") == asked:
            found.append("%r after the query of a control that is not "
                         "there" % line)
    if got.log[:n - 1] != clean.log[:n - 1]:
        found.append("the requests before the failed one differ")
    return found


def fault_problems(got, clean, n, error):
    found = harness.ending_problems(got)
    if found:
        return found
    request = clean.log[n - 1].split()[0]
    if request == "VIDIOC_QUERYCTRL" and error == errno.EINVAL:
        return absent_problems(got, clean, n)
    if got.status != 1:
        found.append("status %s after a failed request" % got.status)
    if len(got.log) != n:
        found.append("%d requests, not %d: the log must stop at the failed "
                     "one" % (len(got.log), n))
    if not got.stderr:
        found.append("nothing on stderr after a failed request")
    if found:
        return found
    return harness.failure_problems(got) + harness.prefix_problems(got, clean)


def sweep(h):
    with open(harness.SENSOR_FIXTURE, encoding="latin-1") as f:
        sensor_text = f.read()
    runs = [[os.fsencode(a) for a in shlex.split(line)] for line in RUNS]

    tally = harness.Tally("clean runs", h.show)
    actual = h.map(lambda args: h.run(args, sensor_text), runs)
    clean = dict(zip(RUNS, actual))
    points = []
    for line, args, got in zip(RUNS, runs, actual):
        problems = harness.ending_problems(got)
        if got.stderr or not got.log:
            problems.append("a clean run must not fail")
        if line in COMPOSITE:
            problems += harness.composition_problems(
                got, [clean[part] for part in COMPOSITE[line]])
        tally.add(" ".join(map(os.fsdecode, args)), problems,
                  harness.reproducer(args, fixture_note="sensor.fix"))
        for n, line in enumerate(got.log, 1):
            for error in ERRNOS.get(line.split()[0], [errno.EIO]):
                points.append((args, got, n, error))
        print("%-34s %3d requests" % (" ".join(map(os.fsdecode, args)),
                                      len(got.log)))

    def one(point):
        args, clean, n, error = point
        text = sensor_text + "fail-nth %d %d\n" % (n, error)
        got = h.run(args, text)
        return got, fault_problems(got, clean, n, error)

    faults = harness.Tally("fault points", h.show)
    # The words before the errno's text, one for each request: the same
    # whatever the errno.
    words = {}
    for point, (got, problems) in zip(points, h.map(one, points)):
        args, clean, n, error = point
        request = clean.log[n - 1].split()[0]
        line = got.stderr.decode("latin-1")
        if got.stderr and not problems:
            said = line[:line.rfind(": ")]
            if words.setdefault(request, said) != said:
                problems.append("stderr says %r, another failure of %s "
                                "said %r" % (said, request, words[request]))
        note = "sensor.fix + 'fail-nth %d %s'" % (n, errno.errorcode[error])
        faults.add("%s: request %d (%s) fails with %s"
                   % (" ".join(map(os.fsdecode, args)), n, clean.log[n - 1],
                      errno.errorcode[error]),
                   problems, harness.reproducer(args, fixture_note=note))
    return tally.finish("runs") | faults.finish("fault points")


if __name__ == "__main__":
    sys.exit(main())
