# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The simulated camera against the real driver, for run_kernel_test.py.

In the guest, fixture-dump writes what the driver answers as a fixture,
just before the glibc binary's runs against it. Here the same command lines,
crop aside (the simulator keeps a window as it is sent, where a driver fits
it to its input), run with the host's camctl and simulated camera on that
fixture, and everything they print and their status must be what the
driver's transcript holds, which the driver's own runs matched: the host
camctl is a glibc program too, so even the C library's words are the same.
A "~" line of the transcript, where the driver changes a number on its own,
lets the simulator's number differ as it lets the driver's.

A driver keeps control values as the runs leave them (vivid) or only for the
open file (vim2m: every run starts from the defaults); the simulator is run
with a state file in the first case, without one in the second.
"""

import os
import shlex
import shutil
import subprocess
import tempfile

import transcript

HERE = os.path.dirname(os.path.abspath(__file__))
DUMP_SOURCE = os.path.join(HERE, "fixture-dump.c")
DUMP_GUEST = "/job/fixture-dump"
CC = "arm-linux-gnueabi-gcc"

# The drivers that keep control values only for the open file.
VALUES_PER_OPEN = {"vim2m"}


class Unavailable(Exception):
    """The comparison cannot be made here; the reason says why."""


def build_dump(folder):
    """Builds fixture-dump for the guest into FOLDER; returns its path.
    Raises Unavailable without a compiler, RuntimeError if it fails."""
    if not shutil.which(CC):
        raise Unavailable("no %s to build fixture-dump" % CC)
    out = os.path.join(folder, "fixture-dump")
    r = subprocess.run([CC, "-O2", "-static", "-o", out, DUMP_SOURCE],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("fixture-dump did not build:\n" + r.stderr)
    return out


def is_crop(command):
    return any(a in ("-g", "-w", "-h") for a in shlex.split(command))


def run_simulated(camctl, sim, fixture, state, command):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("CAMSIM_") and k != "LD_PRELOAD"}
    env.update(LD_PRELOAD=sim, CAMSIM_FIXTURE=fixture, LC_ALL="C")
    if state:
        env["CAMSIM_STATE"] = state
    # Named camctl in argv[0], as the runs in the guest are.
    r = subprocess.run(shlex.split(command), executable=camctl, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=30)
    return r.stdout, r.stderr, r.returncode


def check_simulated(label, want, camctl, sim, fixture, state):
    """Runs the command line of the transcript's Run WANT against the
    simulator with FIXTURE (and STATE, if not None) and compares what it
    prints with WANT. Prints a line; returns whether it matched."""
    got = transcript.recorded(want.command, *run_simulated(
        camctl, sim, fixture, state, want.command))
    diff = transcript.differences(want, got, exact_errors=True)
    print("%s %s: %s" % ("FAIL" if diff else "ok  ", label, want.command))
    for line in diff:
        print("    | " + line)
    return not diff


def compare(label, run, prefix, expected, fixture_path, camctl, sim,
            keep_state):
    """Runs the command lines of the transcript's runs EXPECTED, crop aside,
    against the simulator with the fixture dumped under PREFIX (in RUN, what
    the guest gave back, machine.Run), and compares what they print with
    the transcript. Prints a line per run; returns (runs compared, runs that
    differed)."""
    fixture, err, rc = run.result(prefix + ".fixture")
    if rc != 0:
        print("FAIL %s: fixture-dump gave status %s:\n%s" %
              (label, "none" if rc is None else rc, err.decode()))
        return 1, 1
    with open(fixture_path, "wb") as f:
        f.write(fixture)
    compared = failed = 0
    with tempfile.TemporaryDirectory(prefix="camctl-sim-") as tmp:
        state = os.path.join(tmp, "state") if keep_state else None
        for want in expected:
            if is_crop(want.command):
                continue
            failed += not check_simulated(label, want, camctl, sim,
                                          fixture_path, state)
            compared += 1
    if failed:
        print("     the fixture is kept in %s" % os.path.abspath(fixture_path))
    return compared, failed
