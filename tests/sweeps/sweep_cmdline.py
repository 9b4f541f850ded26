#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Random command lines against the ready sensor fixture.

    python3 sweep_cmdline.py --tool PATH --preload LIB [--count N] [--seed S]

Argument vectors are drawn from the option letters (alone, clustered, with
the argument attached, separate or missing), -r, letters the tool lacks,
stray words, "--", long options, empty strings, and numbers: huge, signed,
padded with white space, followed by junk, hexadecimal with and without 0x.
Every run must end by itself with status 0 or 1, with at most one line on
standard error, and:
- a run that sent no request printed the usage text, as the tool prints it
  with no arguments at all (naming itself as it was started), and ended
  with 1; one that sent any did not; --help or --version alone only
  answers (the usage text, or a line) with status 0;
- a window is written only when the command line has -w or -h, neither of
  its sides 0; a control only when it has -i and -v, right after its query
  went well, and the write is confirmed with the value sent; each at most
  once (how a number is read is the case tables');
- the actions come in their fixed order: the window is shown before it is
  set, and both before any control is asked about;
- a failed request ends the run at once with its error on standard error;
- after a write that went well, a read of the control in the same camera
  prints the value the camera keeps (its state file), what it made of the
  value written.
"""

import os
import random
import sys

import harness

# Ids of the sensor fixture (its class control, a 64-bit one, menus, the
# private controls by their own ids and through the private range, the
# camera range), ids it lacks, and the ends of the id space.
IDS = [0x980911, 0x980913, 0x980914, 0x980001, 0x9F0902, 0x981902,
       0x981904, 0x8000000, 0x8000002, 0x8000003, 0x8000004, 0x9A0901,
       0x9A0902, 0x980900, 0x980925, 0, 0xFFFFFFFF]
ODD_IDS = ["", " ", "zz", "0x", "0X", "-", "+", "x5", "0xg", "-0x1", "-1",
           "123456789abcdef", "100000000", "-100000000", "ffffffff",
           "+0x980900", "0x980900zz", " \t0x980900", "0x00980900", "980900 ",
           "--", "-g"]
NUMBERS = [0, 1, -1, 5, 240, 320, 480, 752, 753, 481, 760, 482, -10, 255,
           256, 1000, 2147483647, -2147483648, 2147483648, -2147483649,
           4294967296, 10 ** 20, -(10 ** 20), 3]
ODD_NUMBERS = ["", "abc", "0x10", "+5", " 12", "\t-7", "\n3", "12abc", "-",
               "+", "--", "-g", "1e3", "0012", "\v9",
               "99999999999999999999999"]
STRAY = ["foo", "now", "", "-", "--", "é", "a b", "0x980900", "5"]
BAD = ["-x", "-?", "-:", "-W", "-G", "-L", "-;", "--help", "--version",
       "--list", "--w=5", "--=", "---", "--g", "-é", "-l-"]


def id_text(rng):
    if rng.random() < 0.2:
        return rng.choice(ODD_IDS)
    id = rng.choice(IDS) if rng.random() < 0.8 else rng.getrandbits(32)
    form = rng.choice(["0x%x", "0x%08x", "%x", "0X%X", " 0x%x", "+0x%x",
                       "%xzz", "0x000%x"])
    if rng.random() < 0.05:
        return "-%x" % id
    return form % id


def number_text(rng):
    if rng.random() < 0.25:
        return rng.choice(ODD_NUMBERS)
    n = rng.choice(NUMBERS) if rng.random() < 0.8 else \
        rng.randint(-(1 << 40), 1 << 40)
    return rng.choice(["%d", "%d", "%d", " %d", "%dx"]) % n


def item(rng):
    """Some words of a command line."""
    roll = rng.random()
    if roll < 0.2:
        return [rng.choice(["-g", "-l", "-gl", "-lg", "-gg"])]
    if roll < 0.3:  # a write, the most common line in scripts
        return ["-i", id_text(rng), "-v", number_text(rng)]
    if roll < 0.8:
        letter = rng.choice("wwwhhhiiiivvvr")
        value = id_text(rng) if letter == "i" else number_text(rng)
        how = rng.random()
        if how < 0.6:
            return ["-" + letter, value]
        if how < 0.8:
            return [rng.choice(["-", "-g", "-l", "-lg"]) + letter + value]
        if how < 0.95 and value:
            return ["-" + letter + value]
        return ["-" + letter]  # its argument is whatever follows, if any
    if roll < 0.92:
        return [rng.choice(STRAY)]
    return [rng.choice(BAD)]


def command_line(rng):
    words = []
    for _ in range(rng.choice([0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 8])):
        words += item(rng)
    return [os.fsencode(w) for w in words]


def main():
    parser = harness.arguments(__doc__.split("\n")[0], 2)
    parser.add_argument("--count", type=int, default=3000,
                        help="command lines to try")
    opts = parser.parse_args()
    print("seed %d, %d command lines" % (opts.seed, opts.count))
    rng = random.Random(opts.seed)
    lines = [command_line(rng) for _ in range(opts.count)]
    h = harness.Harness(opts)
    try:
        return sweep(h, lines)
    finally:
        h.close()


def order_problems(log):
    """Show the window, set it, then the controls."""
    rank = {"open": 0, "VIDIOC_G_CROP": 1, "VIDIOC_S_CROP": 2}
    ranks = [rank.get(line.split()[0], 3) for line in log]
    if ranks != sorted(ranks):
        return ["the requests are not in the order of the actions"]
    return []


def window_problems(got):
    """A window is never sent with a side of 0."""
    return ["a window with a side of 0: " + line for line in got.log
            if line.startswith("VIDIOC_S_CROP") and
            0 in (harness.field(line, "width"), harness.field(line, "height"))]


def run_problems(args, got, usage):
    found = harness.ending_problems(got)
    if found:
        return found
    if args in ([b"--help"], [b"--version"]):
        # Alone, they are answered on standard output, and that is all.
        if got.log or got.status != 0 or got.stderr or \
                (args == [b"--help"]) != (got.stdout == usage.stdout) or \
                got.stdout.count(b"\n") < 1:
            found.append("%s alone must only answer, with status 0"
                         % args[0].decode())
        return found
    if not got.log:
        if got.stdout != usage.stdout or got.status != 1:
            found.append("no request sent, but no usage text and status 1")
        if got.stderr and not got.stderr.startswith(usage.argv0 + b": "):
            found.append("stderr of a usage error is not getopt's")
        return found
    if usage.stdout.split(b"\n")[0] in got.stdout:
        found.append("the usage text after the device was opened")
    words = harness.option_words(args)
    may = set()
    if any(b"w" in w or b"h" in w for w in words):
        may.add("VIDIOC_S_CROP")
    if any(b"v" in w for w in words) and any(b"i" in w for w in words):
        may.add("VIDIOC_S_CTRL")
    found += harness.write_problems(got, may)
    found += window_problems(got)
    found += harness.confirmation_problems(got)
    found += order_problems(got.log)
    return found + harness.failure_problems(got)


def written(got):
    """The id of a control write that went well, or None."""
    for line in got.log:
        if line.startswith("VIDIOC_S_CTRL") and harness.result(line) == "0":
            return harness.field(line, "id")
    return None


def sweep(h, lines):
    with open(harness.SENSOR_FIXTURE, encoding="latin-1") as f:
        sensor_text = f.read()
    usage = h.run([], sensor_text)
    usage.argv0 = h.argv0
    if usage.status != 1 or usage.log or h.argv0 not in usage.stdout:
        print("FAIL with no arguments: status %s, %d requests, %d bytes of "
              "usage text" % (usage.status, len(usage.log),
                              len(usage.stdout)))
        return 1

    def one(args):
        got = h.run(args, sensor_text, state="")
        problems = run_problems(args, got, usage)
        id = written(got)
        if id is not None and not problems:
            problems += read_back_problems(h, sensor_text, got, id)
        return got, problems

    tally = harness.Tally("command lines", h.show)
    kinds = {"usage": 0, "status 0": 0, "status 1 after opening": 0,
             "control writes": 0, "crop writes": 0}
    for args, (got, problems) in zip(lines, h.map(one, lines)):
        if not got.log:
            kinds["usage"] += 1
        elif got.status == 0:
            kinds["status 0"] += 1
        else:
            kinds["status 1 after opening"] += 1
        kinds["control writes"] += any(l.startswith("VIDIOC_S_CTRL")
                                       for l in got.log)
        kinds["crop writes"] += any(l.startswith("VIDIOC_S_CROP")
                                    for l in got.log)
        tally.add(" ".join(repr(os.fsdecode(a)) for a in args) or "(none)",
                  problems,
                  harness.reproducer(args, fixture_note="sensor.fix"))
    print("seen: " + ", ".join("%s %d" % kv for kv in kinds.items()))
    return tally.finish("command lines")


def read_back_problems(h, fixture_text, got, id):
    """A read after the write prints what the camera keeps."""
    args = [b"-i", b"0x%x" % id]
    after = h.run(args, fixture_text, state=got.state)
    found = harness.ending_problems(after)
    reads = [l for l in after.log if l.startswith("VIDIOC_G_CTRL")]
    if found or len(reads) != 1 or after.status != 0:
        return found + ["a read after the write did not read it once"]
    value = harness.field(reads[0], "value")
    if not after.stdout.endswith(b" %d\n" % value):
        found.append("the read after the write printed %r, the camera "
                     "keeps %d" % (after.stdout, value))
    return found


if __name__ == "__main__":
    sys.exit(main())
