#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Random command lines against the ready sensor fixture.

    python3 sweep_cmdline.py --tool PATH --preload LIB [--count N] [--seed S]

Argument vectors are drawn from the option letters (alone, clustered, with
the argument attached, separate or missing), -r, letters the tool lacks,
stray words, "--", long options, empty strings, and numbers: huge, signed,
padded with white space, followed by junk, hexadecimal with and without 0x.
Every run must end by itself with status 0 or 1 and match the model of the
tool byte for byte; the usage text must come with an empty request log, and
the only writes allowed are the ones the command line asks for (the centred
window of -w/-h, the -v value as strtol reads it to the -i id).
"""

import os
import random
import sys

import camera_model
import harness
import tool_model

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


def sweep(h, lines):
    with open(harness.SENSOR_FIXTURE, encoding="latin-1") as f:
        sensor_text = f.read()
    sensor = camera_model.parse_fixture(sensor_text)

    def one(args):
        got = h.run(args, sensor_text)
        expected = tool_model.expect(sensor, args, h.argv0)
        return expected, harness.compare(expected, got, args, h.argv0)

    tally = harness.Tally("command lines", h.show)
    kinds = {"usage": 0, "status 0": 0, "status 1 after opening": 0,
             "control writes": 0, "crop writes": 0}
    for args, (expected, problems) in zip(lines, h.map(one, lines)):
        if expected.usage:
            kinds["usage"] += 1
        elif expected.status == 0:
            kinds["status 0"] += 1
        else:
            kinds["status 1 after opening"] += 1
        kinds["control writes"] += any(l.startswith("VIDIOC_S_CTRL")
                                       for l in expected.log)
        kinds["crop writes"] += any(l.startswith("VIDIOC_S_CROP")
                                    for l in expected.log)
        tally.add(" ".join(repr(os.fsdecode(a)) for a in args) or "(none)",
                  problems,
                  harness.reproducer(args, fixture_note="sensor.fix"))
    print("expected: " + ", ".join("%s %d" % kv for kv in kinds.items()))
    return tally.finish("command lines")


if __name__ == "__main__":
    sys.exit(main())
