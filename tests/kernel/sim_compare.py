# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The simulated camera against the real driver, for run_kernel_test.py.

In the guest, the shipped recorder (camctl-record, the static armel build)
records the driver just before the glibc binary's runs against it. Here the
same command lines, crop aside (the simulated camera keeps a window as it
is sent, where a driver fits it to its input), run through the runner,
camctl-sim, with the host's camctl on that recording, as a user replays a
board's script: everything they print and their status must equal, byte
for byte, what the driver gave the ARM binary. The host camctl is a glibc
program too, so even the perror texts are the same.

A driver keeps control values as the runs leave them (vivid) or only for the
open file (vim2m: every run starts from the defaults); the runner is given
one state file for all the runs in the first case, none in the second.
The one difference allowed is the value of a control the recording marks
volatile (flag 0x0080), which the driver changes on its own.
"""

import difflib
import os
import re
import shlex
import subprocess
import tempfile

RECORDER_GUEST = "/job/camctl-record"
VOLATILE = 0x0080
# The value column of a listing line, and the value of a read.
LISTING_VALUE = rb"^(%s: .{38}).{5}"
READ_VALUE = rb"^(Id: %s has value ).*$"


def volatile_ids(fixture):
    """The ids of the controls the recording marks volatile."""
    ids = []
    for line in fixture.decode("ascii", "replace").splitlines():
        f = line.split()
        if len(f) >= 9 and f[0] == "control" and int(f[8], 0) & VOLATILE:
            ids.append(int(f[1], 0))
    return ids


def is_crop(args):
    return any(a in ("-g", "-w", "-h") for a in shlex.split(args))


def leave_out_free_values(volatile, text):
    """TEXT with the values of the volatile controls blanked."""
    for cid in volatile:
        text = re.sub(LISTING_VALUE % (b"%#010x" % cid), rb"\1*****", text,
                      flags=re.M)
        text = re.sub(READ_VALUE % (b"%#08x" % cid), rb"\1*****", text,
                      flags=re.M)
    return text


def run_simulated(runner, camctl, fixture, state, args):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("CAMSIM_") and k != "LD_PRELOAD"}
    env["LC_ALL"] = "C"
    options = ["--state", state] if state else []
    r = subprocess.run([runner, fixture] + options + ["--", camctl] +
                       shlex.split(args), env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=30)
    return r.stdout, r.stderr, r.returncode


def differences(volatile, driver, simulated):
    """What differs between the driver's (stdout, stderr, status) and the
    simulator's, volatile values aside, as lines to print."""
    problems = []
    if driver[2] != simulated[2]:
        problems.append("status: driver %s, simulator %s" %
                        (driver[2], simulated[2]))
    for what, d, s in zip(("stdout", "stderr"), driver, simulated):
        d = leave_out_free_values(volatile, d)
        s = leave_out_free_values(volatile, s)
        if d != s:
            diff = difflib.unified_diff(
                *(t.decode("utf-8", "backslashreplace").splitlines(True)
                  for t in (d, s)),
                "driver's " + what, "simulator's " + what, n=1)
            problems.append(what + " differs:\n" + "\n".join(
                "    | " + l.rstrip("\n") for l in diff))
    return problems


def compare(label, run, prefix, seq, fixture_path, camctl, runner,
            keep_state):
    """Runs SEQ's command lines, crop aside, through the runner on the
    recording made under PREFIX, comparing each with the driver's run in
    RUN (what the guest gave back, machine.Run). Prints a line per run;
    returns (runs compared, runs that differed)."""
    fixture, err, rc = run.result(prefix + ".fixture")
    if rc != 0:
        print("FAIL %s: camctl-record gave status %s:\n%s" %
              (label, "none" if rc is None else rc, err.decode()))
        return 1, 1
    with open(fixture_path, "wb") as f:
        f.write(fixture)
    volatile = volatile_ids(fixture)
    print("     recorded: %d controls, %d menu items, volatile: %s" % (
        fixture.count(b"\ncontrol "), fixture.count(b"\nmenu "),
        ", ".join("%#010x" % v for v in volatile) or "none"))
    compared = failed = 0
    with tempfile.TemporaryDirectory(prefix="camctl-sim-") as tmp:
        state = os.path.join(tmp, "state") if keep_state else None
        for i, (args, _, _, _) in enumerate(seq):
            if is_crop(args):
                continue
            problems = differences(
                volatile, run.result("%s.%02d" % (prefix, i)),
                run_simulated(runner, camctl, fixture_path, state, args))
            print("%s %s: camctl %s" % ("ok  " if not problems else "FAIL",
                                        label, args))
            for p in problems:
                print("     " + p)
            compared += 1
            failed += bool(problems)
    if failed:
        print("     the fixture is kept in %s" % os.path.abspath(fixture_path))
    return compared, failed
