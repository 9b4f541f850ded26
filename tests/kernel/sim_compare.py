# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The simulated camera against the real driver, for run_kernel_test.py.

In the guest, fixture-dump writes what the driver answers as a fixture,
just before the glibc binary's runs against it. Here the same command lines,
crop aside (the simulator keeps a window as it is sent, where a driver fits
it to its input), run with the host's camctl and simulated camera on that
fixture, and everything they print and their status must equal, byte for
byte, what the driver gave the ARM binary. The host camctl is a glibc
program too, so even the perror texts are the same.

A driver keeps control values as the runs leave them (vivid) or only for the
open file (vim2m: every run starts from the defaults); the simulator is run
with a state file in the first case, without one in the second.
"""

import difflib
import os
import re
import shlex
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DUMP_SOURCE = os.path.join(HERE, "fixture-dump.c")
DUMP_GUEST = "/job/fixture-dump"
CC = "arm-linux-gnueabi-gcc"

# vivid's Gain follows the clock while automatic gain is on (it takes a new
# value every second), in the driver alone: the value column of its line is
# left out of a listing whose "Gain, Automatic" line, as the driver printed
# it, shows 1. A lone read of Gain in that state would differ too; the
# sequences make none.
AUTOGAIN_ON = re.compile(rb"^0x00980912: .{37} +1 ", re.M)
GAIN_LINE = re.compile(rb"^(0x00980913: .{38}).{5}", re.M)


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


def is_crop(args):
    return any(a in ("-g", "-w", "-h") for a in shlex.split(args))


def leave_out_free_values(driver_out, text):
    """TEXT with the fields the driver changes on its own blanked, judged by
    the driver's output of the same run."""
    if AUTOGAIN_ON.search(driver_out):
        text = GAIN_LINE.sub(rb"\1*****", text)
    return text


def run_simulated(camctl, sim, fixture, state, args):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("CAMSIM_") and k != "LD_PRELOAD"}
    env.update(LD_PRELOAD=sim, CAMSIM_FIXTURE=fixture, LC_ALL="C")
    if state:
        env["CAMSIM_STATE"] = state
    r = subprocess.run([camctl] + shlex.split(args), env=env,
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=30)
    return r.stdout, r.stderr, r.returncode


def differences(driver, simulated):
    """What differs between the driver's (stdout, stderr, status) and the
    simulator's, as lines to print."""
    problems = []
    if driver[2] != simulated[2]:
        problems.append("status: driver %s, simulator %s" %
                        (driver[2], simulated[2]))
    for what, d, s in zip(("stdout", "stderr"), driver, simulated):
        d, s = leave_out_free_values(d, d), leave_out_free_values(d, s)
        if d != s:
            diff = difflib.unified_diff(
                *(t.decode("utf-8", "backslashreplace").splitlines(True)
                  for t in (d, s)),
                "driver's " + what, "simulator's " + what, n=1)
            problems.append(what + " differs:\n" + "\n".join(
                "    | " + l.rstrip("\n") for l in diff))
    return problems


def compare(label, run, prefix, seq, fixture_path, camctl, sim, keep_state):
    """Runs SEQ's command lines, crop aside, against the simulator with the
    fixture dumped under PREFIX, comparing each with the driver's run in RUN
    (what the guest gave back, machine.Run). Prints a line per run; returns
    (runs compared, runs that differed)."""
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
        for i, (args, _, _, _) in enumerate(seq):
            if is_crop(args):
                continue
            problems = differences(
                run.result("%s.%02d" % (prefix, i)),
                run_simulated(camctl, sim, fixture_path, state, args))
            print("%s %s: camctl %s" % ("ok  " if not problems else "FAIL",
                                        label, args))
            for p in problems:
                print("     " + p)
            compared += 1
            failed += bool(problems)
    if failed:
        print("     the fixture is kept in %s" % os.path.abspath(fixture_path))
    return compared, failed
