#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs the ARM camctl binaries against real V4L2 drivers.

    python3 run_kernel_test.py --cache DIR [--machine NAME]
        [--recorder CAMCTL_RECORD --host-camctl CAMCTL --host-runner
         CAMCTL_SIM] [--readelf READELF]
        [--update] NAME=BINARY...

Boots an ARM Linux machine once (machines.py: armmp, Debian's armhf kernel on
a Cortex-A15, arm64, Debian's arm64 kernel on a Cortex-A53, each with Debian
12's kernel, arm64 with Debian 13's, 11's and sid's too as arm64-6.12,
arm64-5.10 and arm64-7.2, or arm926, the board's own processor) with the
kernel's virtual video driver vivid behind
/dev/video2, runs the command lines of vivid.runs with each binary,
unmodified, resetting the driver between binaries so each starts from the
driver's defaults, and compares every byte of standard output and standard
error and every exit status with what the transcript expected/vivid
holds for the machine (format and matching: transcript.py). On arm926
each binary then runs vim2m.runs against the mem2mem test driver vim2m
put behind /dev/video2 (expected/vim2m), then vimc-sensor.runs and
vimc-capture.runs with /dev/video2 a link to the sub-device of vimc's
sensor and then its capture node, as behind a board's media controller;
every run there is made with alignment faults fatal: after them all, the
kernel's count of user alignment traps must still be 0.

Each binary must be a program for the machine's processor and, when it is
linked dynamically, for a C library the machine carries (machines.py), as
readelf tells.

With --update, the machine's lines of the transcripts are first written
anew from the runs of the first glibc binary given; the other binaries
are then held to them.

With --recorder, --host-camctl and --host-runner, the guest also records
each driver with the shipped recorder (a static camctl-record --probe for
the machine's processor) just before the first glibc binary's runs against
it, and the same command lines, crop included, run on the host through the
runner on that recording: they must print what the transcript holds
(sim_compare.py).

Exit status: 0 when every binary given was there and passed, 1 when one
failed or is not for the machine, 77 (skipped) when qemu, the kernel, a
binary or its C library, or (when asked for) the comparison with the
simulated camera cannot be had; a skip always says why.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import time

import machines
import qemu_boot
import sim_compare
import transcript
from cache import SKIP, Unavailable


def readelf(tool, path):
    """What "readelf -h -l" says of PATH: {"Class": ..., "Machine": ...,
    "interpreter": the program interpreter or ""}, or None when PATH is no
    ELF file."""
    r = subprocess.run([tool, "-h", "-l", "-W", path], capture_output=True,
                       text=True, env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        return None
    facts = dict(re.findall(r"^\s*(Class|Machine):\s*(.*?)\s*$", r.stdout,
                            re.M))
    interp = re.search(r"\[Requesting program interpreter: (.*)\]",
                       r.stdout)
    facts["interpreter"] = interp.group(1) if interp else ""
    return facts


def c_library(elf):
    """"glibc" or "musl": the C library whose messages the program prints,
    told by its program interpreter (ELF, from readelf). A static program is
    taken to be the musl release build, the only static one this tree
    makes."""
    interp = elf["interpreter"]
    return "glibc" if interp and "ld-musl" not in interp else "musl"


def unfit(m, path, elf):
    """Why the program at PATH (ELF, from readelf) cannot run on machine M:
    ("FAIL", reason) when it is not for M, ("SKIP", reason) when the C
    library it needs is not installed here, else None."""
    if not elf or (elf.get("Class"), elf.get("Machine")) != m.elf:
        return ("FAIL", "%s is not an %s %s program, as machine %s runs" %
                ((path,) + m.elf + (m.name,)))
    interp = elf["interpreter"]
    if not interp:
        return None
    libcs = [l for l in m.libcs if "/lib/" + l[2] == interp]
    if not libcs:
        return ("FAIL", "%s needs %s, which machine %s does not carry" %
                (path, interp, m.name))
    missing = machines.missing_sysroot(libcs[0])
    return ("SKIP", missing) if missing else None


def alignment_problems(run):
    """What is wrong with the alignment counters the job left, if anything:
    the mode must still be 4 (signal) and no user access may have trapped."""
    text = run.files.get("alignment", b"").decode("ascii", "replace")
    user = re.search(r"^User:\s+(\d+)$", text, re.M)
    mode = re.search(r"^User faults:\s+(\d+)", text, re.M)
    if not user or not mode:
        return ["no /proc/cpu/alignment counters came back:\n" + show(text)]
    problems = []
    if mode.group(1) != "4":
        problems.append("alignment mode %s, not 4 (fatal)" % mode.group(1))
    if user.group(1) != "0":
        problems.append("%s user alignment traps:\n%s" % (user.group(1),
                                                           show(text)))
    return problems


def check_alignment(run):
    """Every run of RUN was made in alignment mode 4, where a user access
    that is not aligned is fatal; none may have trapped. Prints a line;
    returns 1 when one did, else 0."""
    problems = alignment_problems(run)
    print("%s alignment: no user access trapped" %
          ("FAIL" if problems else "ok  "))
    for p in problems:
        print("     " + p)
    return int(bool(problems))


def attempt(make, *args):
    """Returns MAKE(*ARGS), or the test's exit status, after saying why,
    when what it makes cannot be had here (skipped) or fails."""
    try:
        return make(*args)
    except Unavailable as e:
        print("SKIPPED: " + str(e))
        return SKIP
    except RuntimeError as e:
        print("FAIL: " + str(e))
        return 1


def boot(cache, m, job, put):
    """Boots machine M once with JOB and PUT (qemu_boot.boot) and prints how
    long it took; returns what came back, or the test's exit status, after
    saying why, when the machine cannot be had or sends nothing back."""
    start = time.monotonic()
    run = attempt(qemu_boot.boot, cache, job, put, m.name)
    if isinstance(run, int):
        return run
    print("machine %s (%s): kernel %s, vivid ready %.1f s after qemu "
          "started, qemu ran %.1f s (%.1f s with setup)" %
          (m.name, m.title, run.kernel, run.boot_seconds or -1,
           run.total_seconds, time.monotonic() - start))
    return run


def summary(total, failures, glibc, update):
    """Prints how many of TOTAL checks passed and, when some failed, how to
    write the transcripts anew if the change is meant: with this very
    command line if it ran a glibc binary (GLIBC true) and not already with
    --update (UPDATE). Returns whether any failed."""
    print("%d passed, %d failed" % (total - failures, failures))
    if failures and glibc and not update:
        print("A change that is meant: run this again with --update and "
              "read the diff of tests/kernel/expected:\n    %s --update" %
              " ".join(shlex.quote(w) for w in [sys.executable] + sys.argv))
    elif failures and not glibc:
        print("A change that is meant: update the transcripts with the "
              "test of a glibc binary on this machine (--update)")
    return failures > 0


def show(text):
    return "\n".join("    | " + l for l in text.split("\n"))


def check(label, prefix, run, expected, commands, exact_errors):
    """Compares the runs PREFIX.00, .01, ... of COMMANDS in RUN with the
    transcript's runs EXPECTED; prints a line per run and returns how many
    failed."""
    failures = 0
    for i, command in enumerate(commands):
        got = transcript.recorded(command,
                                  *run.result("%s.%02d" % (prefix, i)))
        want = expected[i] if i < len(expected) else \
            transcript.Run("(no run in the transcript)")
        diff = transcript.differences(want, got, exact_errors)
        print("%s %s: %s" % ("FAIL" if diff else "ok  ", label, command))
        if diff:
            print(show("\n".join(diff)))
        failures += bool(diff)
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", required=True,
                    help="where the packages and the machine are kept")
    ap.add_argument("--machine", choices=sorted(machines.MACHINES),
                    default="armmp")
    ap.add_argument("--recorder", metavar="PATH",
                    help="camctl-record for the guest (static, for its "
                    "processor)")
    ap.add_argument("--host-camctl", metavar="PATH",
                    help="the host's camctl, to run the command lines "
                    "against the recording too")
    ap.add_argument("--host-runner", metavar="PATH",
                    help="the host's camctl-sim")
    ap.add_argument("--readelf", default="readelf",
                    help="the readelf that tells what the binaries are")
    ap.add_argument("--update", action="store_true",
                    help="write the transcripts anew from the first glibc "
                    "binary's runs, then check every binary against them")
    ap.add_argument("binaries", nargs="+", metavar="NAME=BINARY")
    a = ap.parse_args()
    m = machines.MACHINES[a.machine]
    try:
        commands = {d: transcript.read_runs(d) for d in m.drivers}
        expected = {d: transcript.read(d, m.name) for d in m.drivers}
    except (transcript.Error, OSError, ValueError) as e:
        print("FAIL: %s" % e)
        return 1

    present, missing, libc = {}, [], {}
    for arg in a.binaries:
        name, _, path = arg.partition("=")
        if not path or not re.fullmatch(r"[\w.-]+", name):
            ap.error("expected NAME=BINARY, got %r" % arg)
        if not os.path.isfile(path):
            missing.append(name)
            print("SKIP %s: no binary at %s (build that preset first)" %
                  (name, path))
            continue
        elf = readelf(a.readelf, path)
        problem = unfit(m, path, elf)
        if problem:
            verdict, why = problem
            print("%s %s: %s" % (verdict, name, why))
            if verdict == "FAIL":
                return 1
            missing.append(name)
        else:
            present[name] = os.path.abspath(path)
            libc[name] = c_library(elf)
    if not present:
        return SKIP
    # The transcripts hold glibc's words; the first glibc binary writes them
    # and is the one the simulated camera is compared with, as the host
    # camctl is a glibc program too.
    glibc = [n for n in present if libc[n] == "glibc"]
    if a.update and not glibc:
        print("FAIL: --update needs a glibc binary, whose words the "
              "transcripts hold")
        return 1

    compare_with = None
    if a.recorder and a.host_camctl and a.host_runner:
        absent = [p for p in (a.recorder, a.host_camctl, a.host_runner)
                  if not os.path.isfile(p)]
        if not glibc:
            why = "no glibc ARM binary given"
        elif absent:
            why = "no %s (build the musl and host trees)" % \
                " or ".join(absent)
        else:
            problem = unfit(m, a.recorder, readelf(a.readelf, a.recorder))
            why = problem and problem[1]
        if why:
            missing.append("simulator")
            print("SKIP simulated camera: %s" % why)
        else:
            compare_with = glibc[0]

    # The job: every binary against each driver in turn. A driver that
    # keeps values (vivid, on each of its inputs, and vimc) is reset before
    # every binary's runs but the very first, so that each starts from its
    # defaults. Each run's results are NAME.DRIVER.NN in the guest's
    # /results.
    job, put = [], {}
    for name in present:
        put["/job/%s/camctl" % name] = present[name]
    if compare_with:
        put[sim_compare.RECORDER_GUEST] = os.path.abspath(a.recorder)
    for d, (driver, node) in enumerate(m.drivers.items()):
        keeps = driver not in sim_compare.VALUES_PER_OPEN
        for n, name in enumerate(present):
            if keeps and (d or n):
                job += ["reset_drivers", "use_driver %s" % node]
            elif d and not n:
                job.append("use_driver %s" % node)
            if name == compare_with:
                # The driver's start values: at boot, after a reset, or on
                # vim2m's every open.
                job.append("run %s.%s.fixture %s" %
                           (name, driver, sim_compare.RECORD))
            for i, command in enumerate(commands[driver]):
                # Found on the PATH, as users run it: every build is
                # "camctl" in argv[0], in its usage text and in the option
                # parser's lines; v4l2-ctl is Debian's, in /usr/bin.
                job.append("run %s.%s.%02d env PATH=/job/%s:/bin:/usr/bin %s"
                           % (name, driver, i, name, command))
    job = "".join(l + "\n" for l in job)

    run = boot(a.cache, m, job, put)
    if isinstance(run, int):
        return run

    if a.update:
        for driver in m.drivers:
            runs = [transcript.recorded(command, *run.result(
                "%s.%s.%02d" % (glibc[0], driver, i)))
                for i, command in enumerate(commands[driver])]
            transcript.write(driver, m.name, runs, machines.running(driver))
            expected[driver] = transcript.read(driver, m.name)
            print("wrote %s from %s's runs" %
                  (transcript.path(driver), glibc[0]))

    failures, total = 0, 0
    for driver in m.drivers:
        for name in present:
            label = name if driver == "vivid" else \
                "%s on %s" % (name, driver)
            failures += check(label, "%s.%s" % (name, driver), run,
                              expected[driver], commands[driver],
                              libc[name] == "glibc")
            total += len(commands[driver])
        if compare_with:
            prefix = "%s.%s" % (compare_with, driver)
            n, failed = sim_compare.compare(
                "simulated " + driver, run, prefix, expected[driver],
                "%s.%s.fix" % (a.machine, driver), a.host_camctl,
                a.host_runner,
                keep_state=driver not in sim_compare.VALUES_PER_OPEN)
            failures += failed
            total += n
    if m.alignment_fatal:
        failures += check_alignment(run)
        total += 1
    if summary(total, failures, glibc, a.update):
        return 1
    return SKIP if missing else 0


if __name__ == "__main__":
    sys.exit(main())
