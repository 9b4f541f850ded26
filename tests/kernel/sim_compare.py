# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The simulated camera against the real driver, for run_kernel_test.py.

In the guest, the shipped recorder (camctl-record --probe, the static build
for the machine's processor) records the driver just before the glibc
binary's runs against it, with the way it fits the crop windows it is sent.
Here the same command lines, camctl's and v4l2-ctl's, crop windows
included, run through the runner, camctl-sim, with the host's camctl and
Debian's v4l2-ctl on that recording, as a user replays a board's script,
and everything they print and their status must be what the driver's
transcript holds, which the driver's own runs matched: the host camctl is a
glibc program too, so even the C library's words are the same. A "~" line of the transcript, where the driver changes a
number on its own, lets the simulator's number differ as it lets the
driver's; the recording must mark that control volatile (flag 0x0080), which
is what tells a user which values may differ.

A driver keeps control values as the runs leave them (vivid) or only for the
open file (vim2m: every run starts from the defaults); the runner is given
one state file for all the runs in the first case, none in the second.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

import transcript

RECORDER_GUEST = "/job/camctl-record"
# How the guest records a driver: with how it fits crop windows too.
RECORD = RECORDER_GUEST + " --probe"
VOLATILE = 0x0080
# The control a "~" line is about: a listing line's id, or a read's.
LINE_ID = re.compile(r"^~ (?:(0x[0-9a-f]{8}): |Id: (0x[0-9a-f]+) )")

# The drivers that keep control values only for the open file.
VALUES_PER_OPEN = {"vim2m"}


def volatile_ids(fixture):
    """The ids of the controls the recording marks volatile."""
    ids = set()
    for line in fixture.decode("ascii", "replace").splitlines():
        f = line.split()
        if len(f) >= 9 and f[0] == "control" and int(f[8], 0) & VOLATILE:
            ids.add(int(f[1], 0))
    return ids


def unmarked(expected, volatile):
    """The "~" lines of the transcript about a control the recording does
    not mark volatile, or whose control cannot be told."""
    lines = []
    for want in expected:
        for line in want.lines:
            if not line.startswith("~ "):
                continue
            m = LINE_ID.match(line)
            if not m or int(m.group(1) or m.group(2), 16) not in volatile:
                lines.append("%s: %s" % (want.command, line))
    return lines


def run_simulated(camctl, runner, fixture, state, command):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("CAMSIM_") and k != "LD_PRELOAD"}
    # Found on the PATH, as the runs in the guest are: camctl in argv[0].
    env.update(LC_ALL="C", PATH=os.path.dirname(camctl) + os.pathsep +
               env.get("PATH", "/usr/bin:/bin"))
    options = ["--state", state] if state else []
    r = subprocess.run([runner, fixture] + options + ["--"] +
                       shlex.split(command), env=env,
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=30)
    return r.stdout, r.stderr, r.returncode


def check_simulated(label, want, camctl, runner, fixture, state):
    """Runs the command line of the transcript's Run WANT through the
    runner on FIXTURE (with the state file STATE, if not None) and compares
    what it prints with WANT. Prints a line; returns whether it matched."""
    got = transcript.recorded(want.command, *run_simulated(
        camctl, runner, fixture, state, want.command))
    diff = transcript.differences(want, got, exact_errors=True)
    print("%s %s: %s" % ("FAIL" if diff else "ok  ", label, want.command))
    for line in diff:
        print("    | " + line)
    return not diff


def compare(label, run, prefix, expected, fixture_path, camctl, runner,
            keep_state):
    """Runs the command lines of the transcript's runs EXPECTED through the
    runner on the recording made under PREFIX (in RUN, what the
    guest gave back, qemu_boot.Run), and compares what they print with the
    transcript. Prints a line per run; returns (runs compared, runs that
    differed)."""
    fixture, err, rc = run.result(prefix + ".fixture")
    if rc != 0:
        print("FAIL %s: camctl-record gave status %s:\n%s" %
              (label, "none" if rc is None else rc, err.decode()))
        return 1, 1
    with open(fixture_path, "wb") as f:
        f.write(fixture)
    return replay(label, expected, fixture_path, camctl, runner, keep_state)


def replay(label, expected, fixture_path, camctl, runner, keep_state):
    """Runs the command lines of the transcript's runs EXPECTED through the
    runner on the recording FIXTURE_PATH and compares what they
    print with the transcript, as compare() does."""
    with open(fixture_path, "rb") as f:
        fixture = f.read()
    volatile = volatile_ids(fixture)
    print("     recorded: %d controls, %d menu items, volatile: %s" % (
        fixture.count(b"\ncontrol "), fixture.count(b"\nmenu "),
        ", ".join("%#010x" % v for v in sorted(volatile)) or "none"))
    compared, failed = 1, 0
    problems = unmarked(expected, volatile)
    print("%s %s: the numbers left free are those of volatile controls" %
          ("FAIL" if problems else "ok  ", label))
    for line in problems:
        print("    | not volatile in the recording: " + line)
    failed += bool(problems)
    with tempfile.TemporaryDirectory(prefix="camctl-sim-") as tmp:
        state = os.path.join(tmp, "state") if keep_state else None
        for want in expected:
            failed += not check_simulated(label, want, camctl, runner,
                                          fixture_path, state)
            compared += 1
    if failed:
        print("     the recording is kept in %s" %
              os.path.abspath(fixture_path))
    return compared, failed


def main():
    ap = argparse.ArgumentParser(
        description="Replays recordings the real-driver test kept "
        "(MACHINE.DRIVER.fix) through a camctl and camctl-sim, as installed "
        "from the packages, against that driver's transcript.")
    ap.add_argument("--camctl", default="/usr/bin/camctl")
    ap.add_argument("--runner", default="/usr/bin/camctl-sim")
    ap.add_argument("recordings", nargs="+", metavar="MACHINE.DRIVER.fix")
    a = ap.parse_args()
    compared = failed = 0
    for path in a.recordings:
        machine, driver = os.path.basename(path)[:-len(".fix")].rsplit(".", 1)
        expected = transcript.read(driver, machine)
        if not expected:
            print("FAIL %s: no transcript for %s on %s" % (path, driver,
                                                          machine))
            return 1
        n, f = replay("%s.%s" % (machine, driver), expected, path, a.camctl,
                      a.runner, keep_state=driver not in VALUES_PER_OPEN)
        compared, failed = compared + n, failed + f
    print("%d passed, %d failed" % (compared - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
