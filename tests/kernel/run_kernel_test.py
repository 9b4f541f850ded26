#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs the ARM camctl binaries against real V4L2 drivers.

    python3 run_kernel_test.py --cache DIR [--machine NAME]
        [--recorder CAMCTL_RECORD --host-camctl CAMCTL --host-runner
         CAMCTL_SIM] NAME=BINARY...

Boots an ARM Linux machine once (machine.py: armmp, Debian's armhf kernel on
a Cortex-A15, arm64, Debian's arm64 kernel on a Cortex-A53, or arm926, the
board's own processor) with the kernel's virtual video driver vivid behind
/dev/video2, runs the command lines of VIVID with each binary, unmodified,
resetting the driver between binaries so each starts from the driver's
defaults, and compares every byte of standard output and standard error and
every exit status with what is written below. On arm926 each binary then
runs VIM2M against the mem2mem test driver vim2m put behind /dev/video2, and
every run there is made with alignment faults fatal: after them all, the
kernel's count of user alignment traps must still be 0.

Each binary must be a program for the machine's processor and, when it is
linked dynamically, for a C library the machine carries (machine.py).

With --recorder, --host-camctl and --host-runner, the guest also records
each driver with the shipped recorder (the static armel camctl-record) just
before the first glibc binary's runs against it, and the same command lines,
crop aside, run on the host through the runner on that recording: they must
print what the driver's runs printed, byte for byte, volatile values aside,
and end with the same status (sim_compare.py).

Exit status: 0 when every binary given was there and passed, 1 when one
failed or is not for the machine, 77 (skipped) when qemu, the kernel, a
binary or its C library, or (when asked for) the comparison with the
simulated camera cannot be had; a skip always says why.
"""

import argparse
import difflib
import os
import re
import sys
import time

import machine
import sim_compare

# -- What vivid reports, in this kernel, for its TV input -----------------
#
# The standard controls as VIDIOC_QUERYCTRL describes them: id, name, type,
# default (also the value after loading), minimum, maximum and step.
STANDARD = [
    (0x00980900, "Brightness", 1, 128, 0, 255, 1),
    (0x00980901, "Contrast", 1, 128, 0, 255, 1),
    (0x00980902, "Saturation", 1, 128, 0, 255, 1),
    (0x00980903, "Hue", 1, 0, -128, 128, 1),
    (0x00980905, "Volume", 1, 200, 0, 255, 1),
    (0x00980909, "Mute", 2, 0, 0, 1, 1),
    (0x00980912, "Gain, Automatic", 2, 1, 0, 1, 1),
    (0x00980913, "Gain", 1, 100, 0, 255, 1),
    (0x00980914, "Horizontal Flip", 2, 0, 0, 1, 1),
    (0x00980915, "Vertical Flip", 2, 0, 0, 1, 1),
]
# Gain follows the clock while automatic gain is on: any value of its range.
# With automatic gain off it keeps what is written to it.
VOLATILE = {0x00980913}
BRIGHTNESS = 0x00980900
AUTOGAIN = 0x00980912
GAIN = 0x00980913
HUE = 0x00980903
MUTE = 0x00980909
HFLIP = 0x00980914
ABSENT = 0x00980904  # a gap in vivid's standard range
# vivid's driver-private controls (user class, low 16 bits 0xf900 and up).
# The old-style id V4L2_CID_PRIVATE_BASE + n reaches the n-th of those that
# are not 64-bit, string or compound: n = 0 to 6 below, 7 is refused.
PRIVATE = 0x08000000
BUTTON = 0x0098F900  # PRIVATE + 0: write-only, G_CTRL gives EACCES
INT64 = 0x0098F903  # "Integer 64 Bits": G_CTRL and S_CTRL give EINVAL
MENU = 0x0098F904  # PRIVATE + 3: items 1 to 4, 2 skipped, default 3
STRING = 0x0098F905  # G_CTRL and S_CTRL give EINVAL
BITMASK = 0x0098F906  # PRIVATE + 4, maximum 0x80402010
READ_ONLY = 0x0098F90C  # PRIVATE + 6: S_CTRL gives EACCES
USER_CLASS = 0x00980001  # the class control: neither read nor written

# -- camctl's formats ------------------------------------------------------
HEADER = ("ID:         Control name                     type   val    def"
          "     min -   max   step\n")
LINE = "%#010x: %-32s %4s %5d [%5d] [%5d - %5d] %5d\n"
LABEL = {1: "I32", 2: "BOOL"}
CROP = "left %d, top %d, width %d, height%d\n"
VALUE = "Id: %#08x has value %d\n"
SET = "Set id: %#08x to value %d\n"
NOT_SUPPORTED = "%s is not supported\n"

CROP_FAILED = "Error sending v4l2 ioctl: %s\n"

# perror's words for the driver errors met here. Where the two C libraries
# differ, each binary is held to its own library's text.
STRERROR = {
    "glibc": {
        "EACCES": "Permission denied",
        "EINVAL": "Invalid argument",
        "ENOTTY": "Inappropriate ioctl for device",
        "ERANGE": "Numerical result out of range",
    },
    "musl": {
        "EACCES": "Permission denied",
        "EINVAL": "Invalid argument",
        "ENOTTY": "Not a tty",
        "ERANGE": "Result not representable",
    },
}


def listing(values):
    """The table as far as vivid lets it go: the standard range, then the
    first private control, a button whose value cannot be read, ends it.
    VALUES gives the current value of controls that left their default,
    and fixes that of a volatile control that has stopped moving.

    Returns a function of what camctl printed, because a volatile control's
    value column may hold any number of its range: that one field is taken
    from the output when it is in range, every other byte is fixed here."""

    def expected(actual):
        out = HEADER
        for cid, name, ctype, default, lo, hi, step in STANDARD:
            value = values.get(cid, default)
            if cid in VOLATILE and cid not in values:
                value = free_value(actual, cid, lo, hi, default)
            out += LINE % (cid, name, LABEL[ctype], value, default, lo, hi,
                           step)
        return out

    return expected


def free_value(actual, cid, lo, hi, fallback):
    """The value column of control CID's line in ACTUAL, if it is a number
    from LO to HI, else FALLBACK (which then shows up in the diff)."""
    start = "%#010x: " % cid
    for line in actual.splitlines():
        if line.startswith(start):
            # id, name and label take 10 + 2 + 32 + 1 + 4 + 1 columns.
            field = line[50:55]
            if re.fullmatch(r" *-?\d+", field) and lo <= int(field) <= hi:
                return int(field)
    return fallback


def vivid_sequence(err):
    """(command line, stdout, stderr, status) in order; each run sees the
    driver as the runs before it left it. ERR gives perror's words."""
    EACCES, EINVAL, ERANGE = err["EACCES"], err["EINVAL"], err["ERANGE"]
    G_CTRL = "VIDIOC_G_CTRL: %s\n"
    S_CTRL = "VIDIOC_S_CTRL: %s\n"
    seq = [
        # The TV input's window starts as the whole PAL frame.
        ("-g", CROP % (0, 0, 720, 576), "", 0),
        # Shown before it is set when both are asked. 320 x 240 goes out as
        # left 220, top 121; vivid takes the top down to an even row.
        ("-w 320 -h 240 -g", CROP % (0, 0, 720, 576), "", 0),
        ("-g", CROP % (220, 120, 320, 240), "", 0),
        # The full 752 x 480 frame is wider than the input: vivid keeps
        # the window inside its 720 columns.
        ("-h 480 -w 752", "", "", 0),
        ("-g", CROP % (0, 0, 720, 480), "", 0),
        # The listing stops at vivid's write-only button.
        ("-l", listing({}), G_CTRL % EACCES, 1),
        # A round trip: the confirmation shows the value typed, the next
        # read what the driver kept.
        ("-i 0x980900", VALUE % (BRIGHTNESS, 128), "", 0),
        ("-i 0x980900 -v 40", SET % (BRIGHTNESS, 40), "", 0),
        ("-i 980900", VALUE % (BRIGHTNESS, 40), "", 0),
        # Out of range: vivid clamps it and says yes.
        ("-i 0x980900 -v 1000", SET % (BRIGHTNESS, 1000), "", 0),
        ("-i 0x980900", VALUE % (BRIGHTNESS, 255), "", 0),
        # A control vivid does not have: its name comes back empty.
        ("-i 0x%x" % ABSENT, NOT_SUPPORTED % "", "", 0),
        ("-i 0x%x -v 7" % ABSENT, NOT_SUPPORTED % "", "", 1),
        # Driver refusals end the run with the request's perror line.
        ("-i 0x%x -v 5" % READ_ONLY, "", S_CTRL % EACCES, 1),
        ("-i 0x%x" % INT64, "", G_CTRL % EINVAL, 1),
        ("-i 0x%x -v 5" % INT64, "", S_CTRL % EINVAL, 1),
        ("-i 0x%x" % STRING, "", G_CTRL % EINVAL, 1),
        ("-i 0x%x" % USER_CLASS, "", G_CTRL % EACCES, 1),
        ("-i 0x%x -v 1" % USER_CLASS, "", S_CTRL % EACCES, 1),
        # Below the range: the integer becomes its minimum. vivid's integers
        # all have step 1 (so have vim2m's): none shows rounding to a step.
        ("-i 0x980903 -v -1000", SET % (HUE, -1000), "", 0),
        ("-i 0x980903", VALUE % (HUE, -128), "", 0),
        # A boolean keeps 1 for any value but 0.
        ("-i 0x980909 -v 5", SET % (MUTE, 5), "", 0),
        ("-i 0x980909", VALUE % (MUTE, 1), "", 0),
        ("-i 0x980914 -v -1", SET % (HFLIP, -1), "", 0),
        ("-i 0x980914", VALUE % (HFLIP, 1), "", 0),
        # The button cannot be read, but written it is pressed.
        ("-i 0x%x" % BUTTON, "", G_CTRL % EACCES, 1),
        ("-i 0x%x -v 1" % PRIVATE, SET % (PRIVATE, 1), "", 0),
        # Private controls by their old-style ids, which reads and writes
        # reach as well as queries: the Boolean, then the read-only one.
        ("-i 0x%x" % (PRIVATE + 1), VALUE % (PRIVATE + 1, 1), "", 0),
        ("-i 0x%x" % (PRIVATE + 6), VALUE % (PRIVATE + 6, 0), "", 0),
        ("-i 0x%x -v 5" % (PRIVATE + 6), "", S_CTRL % EACCES, 1),
        ("-i 0x%x" % (PRIVATE + 7), NOT_SUPPORTED % "", "", 0),
        # A menu refuses a value outside its range, and one of its range
        # that names no item; a value it has is kept, whichever id wrote it.
        ("-i 0x%x -v 5" % (PRIVATE + 3), "", S_CTRL % ERANGE, 1),
        ("-i 0x%x -v 0" % MENU, "", S_CTRL % ERANGE, 1),
        ("-i 0x%x -v 2" % MENU, "", S_CTRL % EINVAL, 1),
        ("-i 0x%x -v 4" % MENU, SET % (MENU, 4), "", 0),
        ("-i 0x%x" % (PRIVATE + 3), VALUE % (PRIVATE + 3, 4), "", 0),
        # A bitmask keeps the bits its maximum has.
        ("-i 0x%x -v -1" % (PRIVATE + 4), SET % (PRIVATE + 4, -1), "", 0),
        ("-i 0x%x" % BITMASK, VALUE % (BITMASK, 0x80402010 - (1 << 32)), "",
         0),
        # Manual gain: the table shows current values, not defaults.
        ("-i 0x980912 -v 0", SET % (AUTOGAIN, 0), "", 0),
        ("-i 0x980913 -v 50", SET % (GAIN, 50), "", 0),
        # The listing runs first and its failure ends the run before the
        # single read; brightness shows the value the clamp left.
        ("-l -i 0x980900", listing({BRIGHTNESS: 255, AUTOGAIN: 0, GAIN: 50,
                                    HUE: -128, MUTE: 1, HFLIP: 1}),
         G_CTRL % EACCES, 1),
        ("-i 0x980900", VALUE % (BRIGHTNESS, 255), "", 0),
    ]
    return seq


# -- What vim2m reports ----------------------------------------------------
#
# The mem2mem test driver: two standard controls, and two private integer
# controls whose real ids are 0x00981900 and 0x00981901. A query for the
# old-style private id 0x08000000 + n answers with the n-th private integer
# control and leaves the id as it was asked, so the listing shows them under
# 0x08000000 and 0x08000001; 0x08000002 is refused, which ends that range,
# and the camera range is empty: the listing runs to its end.
VIM2M = [
    (0x00980914, "Horizontal Flip", 2, 0, 0, 1, 1),
    (0x00980915, "Vertical Flip", 2, 0, 0, 1, 1),
    (0x08000000, "Transaction Time (msec)", 1, 40, 1, 10001, 1),
    (0x08000001, "Buffers Per Transaction", 1, 1, 1, 32, 1),
]
TRANS_TIME = 0x00981900  # the real id of "Transaction Time (msec)"
VFLIP = 0x00980915


def vim2m_sequence(err):
    table = HEADER + "".join(
        LINE % (cid, name, LABEL[ctype], default, default, lo, hi, step)
        for cid, name, ctype, default, lo, hi, step in VIM2M)
    return [
        ("-l", table, "", 0),
        # A private control read by its old-style id.
        ("-i 0x8000001", VALUE % (0x08000001, 1), "", 0),
        # vim2m keeps control values per open file, and every run of camctl
        # opens the device anew: the value written is gone in the next run.
        ("-i 0x981900 -v 100", SET % (TRANS_TIME, 100), "", 0),
        ("-i 0x981900", VALUE % (TRANS_TIME, 40), "", 0),
        # Above the range, through the old-style id: clamped, not refused.
        ("-i 0x8000000 -v 20000", SET % (0x08000000, 20000), "", 0),
        # Past the last private control: nothing to write.
        ("-i 0x8000002 -v 3", NOT_SUPPORTED % "", "", 1),
        # A listing that ends lets the action after it run.
        ("-l -i 0x980915", table + VALUE % (VFLIP, 0), "", 0),
        # A mem2mem device has no crop window.
        ("-g", "", CROP_FAILED % err["ENOTTY"], 1),
        ("-w 320 -h 240", "", CROP_FAILED % err["ENOTTY"], 1),
    ]


PROCESSORS = {40: "ARM", 183: "AArch64"}  # ELF e_machine


def elf_program(path):
    """(word size in bits, processor, program interpreter or "") of the
    little-endian ELF program at PATH, or None when it is none."""
    with open(path, "rb") as f:
        elf = f.read()
    if len(elf) < 64 or elf[:4] != b"\x7fELF" or elf[4] not in (1, 2) or \
            elf[5] != 1:
        return None
    wide = elf[4] == 2  # ELFCLASS64: wider fields, further on

    def field(offset, size):
        return int.from_bytes(elf[offset:offset + size], "little")

    if wide:
        phoff, phentsize, phnum = field(32, 8), field(54, 2), field(56, 2)
    else:
        phoff, phentsize, phnum = field(28, 4), field(42, 2), field(44, 2)
    interp = b""
    for n in range(phnum):
        ph = phoff + n * phentsize
        if field(ph, 4) == 3:  # PT_INTERP
            if wide:
                offset, size = field(ph + 8, 8), field(ph + 32, 8)
            else:
                offset, size = field(ph + 4, 4), field(ph + 16, 4)
            interp = elf[offset:offset + size].rstrip(b"\0")
    processor = PROCESSORS.get(field(18, 2), "machine %d" % field(18, 2))
    return (64 if wide else 32, processor, interp.decode("ascii", "replace"))


def c_library(path):
    """"glibc" or "musl": the C library whose messages the program prints,
    told by its program interpreter. A static program is taken to be the
    musl release build, the only static one this tree makes."""
    interp = elf_program(path)[2]
    return "glibc" if interp and "ld-musl" not in interp else "musl"


def unfit(m, path):
    """Why the program at PATH cannot run on machine M: ("FAIL", reason)
    when it is not for M, ("SKIP", reason) when the C library it needs is
    not installed here, else None."""
    prog = elf_program(path)
    if not prog or prog[:2] != m.elf:
        return ("FAIL", "%s is not a %d-bit %s program, as machine %s runs" %
                ((path,) + m.elf + (m.name,)))
    interp = prog[2]
    if not interp:
        return None
    libcs = [l for l in m.libcs if "/lib/" + l[2] == interp]
    if not libcs:
        return ("FAIL", "%s needs %s, which machine %s does not carry" %
                (path, interp, m.name))
    if not os.path.isdir(machine.sysroot(libcs[0])):
        return ("SKIP", "no %s C library in %s (install libc6-%s-cross)" %
                (libcs[0][0], machine.sysroot(libcs[0]), libcs[0][0]))
    return None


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


def show(text):
    return "\n".join("    | " + l for l in text.split("\n"))


def check(label, prefix, run, seq):
    """Compares the runs PREFIX.00, .01, ... with SEQ; prints a line per run
    and returns how many failed."""
    failures = 0
    for i, (args, out, err, status) in enumerate(seq):
        got_out, got_err, got_rc = run.result("%s.%02d" % (prefix, i))
        got_out = got_out.decode("utf-8", "replace")
        got_err = got_err.decode("utf-8", "replace")
        problems = []
        if got_rc != status:
            problems.append("status %s, expected %d" % (got_rc, status))
        if callable(out):
            out = out(got_out)
        for what, exp, got in (("stdout", out, got_out),
                               ("stderr", err, got_err)):
            if exp != got:
                diff = difflib.unified_diff(
                    exp.splitlines(True), got.splitlines(True),
                    "expected " + what, "camctl's " + what, n=1)
                problems.append(what + " differs:\n" +
                                show("".join(diff).rstrip("\n")))
        verdict = "ok  " if not problems else "FAIL"
        print("%s %s: camctl %s" % (verdict, label, args))
        for p in problems:
            print("     " + p)
        failures += bool(problems)
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", required=True,
                    help="where the packages and the machine are kept")
    ap.add_argument("--machine", choices=sorted(machine.MACHINES),
                    default="armmp")
    ap.add_argument("--recorder", metavar="PATH",
                    help="camctl-record for the guest (static armel)")
    ap.add_argument("--host-camctl", metavar="PATH",
                    help="the host's camctl, to run the command lines "
                    "against the recording too")
    ap.add_argument("--host-runner", metavar="PATH",
                    help="the host's camctl-sim")
    ap.add_argument("binaries", nargs="+", metavar="NAME=BINARY")
    a = ap.parse_args()
    m = machine.MACHINES[a.machine]

    present, missing = {}, []
    for arg in a.binaries:
        name, _, path = arg.partition("=")
        if not path or not re.fullmatch(r"[\w.-]+", name):
            ap.error("expected NAME=BINARY, got %r" % arg)
        if not os.path.isfile(path):
            missing.append(name)
            print("SKIP %s: no binary at %s (build that preset first)" %
                  (name, path))
        elif (problem := unfit(m, path)):
            verdict, why = problem
            print("%s %s: %s" % (verdict, name, why))
            if verdict == "FAIL":
                return 1
            missing.append(name)
        else:
            present[name] = os.path.abspath(path)
    if not present:
        return machine.SKIP

    # The simulated camera is compared with what the drivers gave the first
    # glibc binary, as the host camctl is a glibc program too.
    compare_with = None
    if a.recorder and a.host_camctl and a.host_runner:
        glibc = [n for n in present if c_library(present[n]) == "glibc"]
        absent = [p for p in (a.recorder, a.host_camctl, a.host_runner)
                  if not os.path.isfile(p)]
        if not glibc:
            why = "no glibc ARM binary given"
        elif absent:
            why = "no %s (build the arm-musl and host trees)" % \
                " or ".join(absent)
        elif (problem := unfit(m, a.recorder)):
            why = problem[1]
        else:
            why = None
            compare_with = glibc[0]
        if why:
            missing.append("simulator")
            print("SKIP simulated camera: %s" % why)

    # (label, prefix of the result files, sequence) for every binary and
    # driver, in the order the job runs them; and the same for the runs the
    # simulated camera is compared with.
    plan, job, put, against = [], [], {}, []

    def runs(name, driver, make_sequence):
        guest = "/job/%s/camctl" % name
        put[guest] = present[name]
        seq = make_sequence(STRERROR[c_library(present[name])])
        prefix = "%s.%s" % (name, driver)
        label = name if driver == "vivid" else "%s on %s" % (name, driver)
        plan.append((label, prefix, seq))
        if name == compare_with:
            # The driver's start values: at boot, after a reset, or on
            # vim2m's every open.
            put[sim_compare.RECORDER_GUEST] = os.path.abspath(a.recorder)
            job.append("run %s.fixture %s" % (prefix,
                                               sim_compare.RECORDER_GUEST))
            against.append(("simulated %s" % driver, prefix, seq, driver))
        for i, (args, _, _, _) in enumerate(seq):
            job.append("run %s.%02d %s %s" % (prefix, i, guest, args))

    for n, name in enumerate(present):
        if n:
            job.append("reset_vivid")
        runs(name, "vivid", vivid_sequence)
    if m.vim2m:
        job.append("use_driver vim2m")
        for name in present:
            runs(name, "vim2m", vim2m_sequence)
    job = "".join(l + "\n" for l in job)

    start = time.monotonic()
    try:
        run = machine.boot(a.cache, job, put, a.machine)
    except machine.Unavailable as e:
        print("SKIPPED: " + str(e))
        return machine.SKIP
    except RuntimeError as e:
        print("FAIL: " + str(e))
        return 1
    print("machine %s (%s): kernel %s, vivid ready %.1f s after qemu "
          "started, qemu ran %.1f s (%.1f s with setup)" %
          (a.machine, m.title, run.kernel, run.boot_seconds or -1,
           run.total_seconds, time.monotonic() - start))

    failures, total = 0, 0
    for label, prefix, seq in plan:
        failures += check(label, prefix, run, seq)
        total += len(seq)
    for label, prefix, seq, driver in against:
        n, failed = sim_compare.compare(
            label, run, prefix, seq, "%s.%s.fix" % (a.machine, driver),
            a.host_camctl, a.host_runner, keep_state=driver == "vivid")
        failures += failed
        total += n
    if m.alignment_fatal:
        # Every run above was made in alignment mode 4, where a user access
        # that is not aligned is fatal; none may have trapped.
        problems = alignment_problems(run)
        print("%s alignment: no user access trapped" %
              ("FAIL" if problems else "ok  "))
        for p in problems:
            print("     " + p)
        failures += bool(problems)
        total += 1
    print("%d passed, %d failed" % (total - failures, failures))
    if failures:
        return 1
    return machine.SKIP if missing else 0


if __name__ == "__main__":
    sys.exit(main())
