#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Random, finite, hostile cameras run through -l, -g -i ID, -i ID -v VALUE.

    python3 sweep_fixtures.py --tool PATH --preload LIB [--count N] [--seed S]

Each fixture is drawn at random: controls of types 0 to 12 and far beyond,
random flags (disabled, read-only, write-only and the rest), names empty,
full 32 bytes with no zero byte, with a zero byte inside, with bytes above
127, with spaces and line ends; minimum above maximum, limits at the ends of
32 bits, small, large and endless-looking menus with missing or failing
items, controls in the gaps of the standard range, just outside it, behind a
gap in the private range, at the camera class id itself, at 0 and
0xffffffff; failing queries, reads and writes; crop windows beyond the
signed range, or none. Most cameras answer as a driver on the kernel's
control framework does (buttons write-only, private controls reached from
V4L2_CID_PRIVATE_BASE, names of at most 31 bytes...); each quirk a fixture
can ask for (camctl-fixture(5)) is drawn on its own, literal private ids with
the controls at 0x08000000 up, 0 and 0xffffffff. Every run (built with the
sanitizers, in the asan tree) must match the model byte for byte, print only
lines of the tool's formats and leave no sanitizer report.

Some cameras answer a query with another control's record (an alias): a
higher id, which skips ahead, a lower or repeated one or 0xffffffff, which
ends the listing. A menu whose maximum is 0xffffffff with every index
answered would take hours to list; such cameras are not drawn here (see
loops.py).
"""

import errno
import random
import re
import sys

import camera_model
import harness
import tool_model
from camera_model import (G_CTRL, INT32_MAX, INT32_MIN, MASK, QUERYCTRL,
                          QUERYMENU, S_CTRL, pad_name)
from tool_model import CAMERA_FIRST, CID_BASE, PRIVATE_FIRST, STANDARD_LAST

STANDARD = range(CID_BASE, STANDARD_LAST + 1)
VALUES = [0, 1, -1, 2, 3, 5, 7, 16, 100, 255, 1000, -255, 65535,
          INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1]
# Where drivers put their private controls (user class, low 16 bits from
# 0x1000), the private range's first control among them.
DRIVER_PRIVATE = [0x00981000, 0x00981900, 0x0098F000, 0x0098FFE0]
OTHER_FLAGS = [0x0002, 0x0008, 0x0010, 0x0020, 0x0080, 0x0100, 0x0200,
               0x0400, 0x8000, 0x80000000]


def random_name(rng):
    roll = rng.random()
    if roll < 0.1:
        return b""
    if roll < 0.25:  # all 32 bytes, no zero byte
        return bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef0123456789 ")
                     for _ in range(32))
    if roll < 0.35:  # any bytes but zero, up to 32
        return bytes(rng.randint(1, 255) for _ in range(rng.randint(1, 32)))
    if roll < 0.45:  # a zero byte inside: printed up to it
        return b"Before\0After"[:rng.randint(7, 12)]
    if roll < 0.55:
        return rng.choice([b"Caf\xe9", b"\xff\xfe\xfd", b"\xc3\xa9t\xc3\xa9",
                           b" leading", b"trailing ", b"two\nlines",
                           b"back\\slash", b"%s%d%n", b"\t\r"])
    words = [rng.choice(["Gain", "Exposure", "Auto", "White", "Balance",
                         "Test", "Pattern", "Row", "Noise", "Level"])
             for _ in range(rng.randint(1, 5))]
    return " ".join(words).encode()[:32]


def random_value(rng):
    if rng.random() < 0.7:
        return rng.choice(VALUES)
    return rng.randint(INT32_MIN, INT32_MAX)


def random_type(rng):
    roll = rng.random()
    if roll < 0.55:
        return rng.choice([1, 1, 2, 3, 3, 4, 5, 6])
    if roll < 0.9:
        return rng.randint(0, 12)
    return rng.choice([0x80, 0x100, 0x101, 0x7FFFFFFF, 0xFFFFFFFF,
                       rng.getrandbits(32)])


def random_flags(rng):
    flags = 0
    if rng.random() < 0.15:
        flags |= camera_model.FLAG_DISABLED
    if rng.random() < 0.1:
        flags |= camera_model.FLAG_READ_ONLY
    if rng.random() < 0.01:  # its read ends a listing
        flags |= camera_model.FLAG_WRITE_ONLY
    for bit in OTHER_FLAGS:
        if rng.random() < 0.05:
            flags |= bit
    if rng.random() < 0.005:
        flags = rng.getrandbits(32)
    return flags


def random_ids(rng, literal):
    """Ids in the places a walk of the ranges meets, misses or ends at.

    A driver built on the control framework has no control from
    V4L2_CID_PRIVATE_BASE up: its private ones (user class, low 16 bits from
    0x1000) are reached from there in id order. Only a camera with the
    literal-ids quirk has controls at those ids themselves."""
    ids = [i for i in STANDARD if rng.random() < 0.25]
    ranges = [(CAMERA_FIRST, 6)]
    if literal:
        ranges.append((PRIVATE_FIRST, 12))
    for first, last in ranges:
        n = rng.choice([0, 0, 1, 2, 3, rng.randint(0, last)])
        ids += range(first, first + n)
        if rng.random() < 0.3:  # behind a gap: never reached
            ids.append(first + n + 1 + rng.randint(0, 3))
    base = rng.choice(DRIVER_PRIVATE)
    ids += [base + rng.randint(0, 40)
            for _ in range(rng.choice([0, 1, 2, 3, rng.randint(0, 12)]))]
    extras = [0x009808FF, 0x00980925, 0x00980926, 0x009A0900, 0x00980FFF,
              0x009A1901, 0x0098FFFF, PRIVATE_FIRST - 1, 0,
              rng.getrandbits(32)]
    if literal:
        extras += [0xFFFFFFFF, rng.getrandbits(32)]
    ids += [i for i in extras if rng.random() < 0.12 and
            (literal or i < PRIVATE_FIRST)]
    return sorted(set(ids), key=lambda _: rng.random())


def random_quirks(rng, literal):
    """Answers no framework driver gives, each on its own roll."""
    quirks = {"literal-ids"} if literal else set()
    for quirk, p in (("full-names", 0.3), ("readable-buttons", 0.3),
                     ("int-payloads", 0.2), ("unsigned-menus", 0.3)):
        if rng.random() < p:
            quirks.add(quirk)
    return quirks


def add_menu(rng, fixture, c, items_left):
    """Range and items for menu control c; returns the items used."""
    roll = rng.random()
    if roll < 0.55:
        c.minimum = rng.choice([0, 0, 1, 2])
        c.maximum = c.minimum + rng.randint(0, 6)
    elif roll < 0.65:  # minimum above maximum, signed or only unsigned
        c.minimum, c.maximum = rng.choice([(3, 1), (1, 0), (-2, 3),
                                           (INT32_MAX, 0)])
    elif roll < 0.85:  # large
        c.minimum = 0
        c.maximum = min(rng.randint(50, 600), items_left - 1)
    else:  # up to the end of the range, answered only at the start
        c.minimum = rng.choice([0, 5, -1, INT32_MAX - 2])
        c.maximum = rng.choice([-1, INT32_MAX, 0x7FFFFFF0])
    lo, hi = c.minimum & MASK, c.maximum & MASK
    used = 0
    if lo <= hi:
        count = min(hi - lo + 1, items_left, 700)
        skip = rng.random() < 0.1
        for k in range(count):
            index = (lo + k) & MASK
            if skip and rng.random() < 0.05:
                continue  # a hole: the walk stops there with EINVAL
            fixture.menus[(c.id, index)] = pad_name(random_name(rng))
            used += 1
            if hi - lo >= 0x10000 and k > rng.randint(0, 5):
                break  # endless-looking: only its first few answered
    if rng.random() < 0.2:  # an item outside the range, never asked
        index = (hi + 1) & MASK
        if (c.id, index) not in fixture.menus:
            fixture.menus[(c.id, index)] = pad_name(b"outside")
            used += 1
    return used


def random_fixture(rng):
    fixture = camera_model.Fixture()
    literal = rng.random() < 0.35
    fixture.quirks = random_quirks(rng, literal)
    roll = rng.random()
    if roll < 0.5:
        fixture.crop = (4, 1, 752, 480)
    elif roll < 0.85:  # a window the tool prints as signed numbers
        fixture.crop = (random_value(rng), random_value(rng),
                        rng.choice([0, 1, 0x7FFFFFFF, 0x80000000,
                                    0xFFFFFFFF, rng.getrandbits(32)]),
                        rng.getrandbits(32))
    items_left = 2000
    for id in random_ids(rng, literal):
        c = camera_model.Control(id, random_type(rng), random_value(rng),
                                 random_value(rng), random_value(rng),
                                 random_value(rng), random_value(rng),
                                 random_flags(rng), random_name(rng))
        if c.type == 3 or rng.random() < 0.05:
            if items_left > 1:
                items_left -= add_menu(rng, fixture, c, items_left)
        elif rng.random() < 0.3:
            c.minimum, c.maximum = c.maximum, c.minimum
        fixture.controls.append(c)
    for _ in range(rng.choice([0, 0, 0, 0, 0, 1, 1, 2])):
        fixture.faults.append(random_fault(rng, fixture))
    if fixture.controls and rng.random() < 0.2:
        add_aliases(rng, fixture)
    return fixture


def add_aliases(rng, fixture):
    """Ids the walk asks for, answered with some control's record."""
    own = {c.id for c in fixture.controls}
    asked = [i for i in list(STANDARD) + list(range(PRIVATE_FIRST,
                                                   PRIVATE_FIRST + 14))
             + list(range(CAMERA_FIRST, CAMERA_FIRST + 8)) if i not in own]
    for _ in range(rng.choice([1, 1, 2, 3])):
        fixture.aliases[rng.choice(asked)] = rng.choice(fixture.controls).id


def random_fault(rng, fixture):
    ids = [c.id for c in fixture.controls] or [CID_BASE]
    id = rng.choice(ids)
    request = rng.choice([QUERYCTRL, QUERYCTRL, G_CTRL, S_CTRL, QUERYMENU])
    error = rng.choice({QUERYCTRL: [errno.EINVAL, errno.EIO, errno.EPERM],
                        G_CTRL: [errno.EIO, errno.EACCES, errno.EBUSY],
                        S_CTRL: [errno.EBUSY, errno.ERANGE, errno.EINVAL],
                        QUERYMENU: [errno.EIO, errno.EINVAL]}[request])
    index = None
    c = fixture.control(id)
    if request == QUERYMENU and c and rng.random() < 0.8:
        index = ((c.minimum & MASK) + rng.randint(0, 3)) & MASK
    if rng.random() < 0.1:
        return (request, error, None, None)  # every id
    return (request, error, id, index)


def command_lines(rng, fixture):
    ids = [c.id for c in fixture.controls]
    def pick():
        if ids and rng.random() < 0.7:
            return rng.choice(ids)
        return rng.choice([rng.getrandbits(32), CID_BASE + 0x30,
                           PRIVATE_FIRST + rng.randint(0, 6)])
    read = pick()
    write = pick()
    value = random_value(rng)
    return [[b"-l"],
            [b"-g", b"-i", b"0x%x" % read],
            [b"-i", b"%x" % write, b"-v", b"%d" % value]]


# The tool's output lines. A name is printed up to its first zero byte and
# never past its 32 bytes, so the name column is exactly 32 bytes wide.
NUM = rb" *-?\d+"
# "%#010x" gives no 0x for id 0, which only an alias can bring to the table.
CONTROL_LINE = re.compile(
    rb"(?:0x[0-9a-f]{8}|0{10}): [^\x00]{32} ( I32|BOOL|MENU| BTN| I64|CTRL)"
    + NUM + rb" \[" + NUM + rb"\] \[" + NUM + rb" -" + NUM + rb"\]" + NUM)
ITEM_LINE = re.compile(rb"  [^\x00]{0,32}")
CROP_LINE = re.compile(rb"left -?\d+, top -?\d+, width -?\d+, height-?\d+")
ID = rb"(?:0x[0-9a-f]{6,8}|0{8})"
SINGLE_LINE = re.compile(
    rb"Id: " + ID + rb" has value -?\d+|[^\x00]{0,32} is not supported"
    rb"(?: \(disabled\))?|Set id: " + ID + rb" to value -?\d+")
STDERR_FORMAT = re.compile(rb"(?:(?:VIDIOC_QUERYCTRL|VIDIOC_G_CTRL|"
                           rb"VIDIOC_S_CTRL|VIDIOC_QUERYMENU|Error sending "
                           rb"v4l2 ioctl|Can not open /dev/video2): "
                           rb"[^\n]+\n)?")


def format_problems(got, fixture):
    """Lines of stdout that are of no format the tool has, in the order
    they may come: the crop window, the table with its menus, then one
    single-control line.
    A name with a line end in it blurs the lines; then only stderr is
    checked here (the comparison with the model still holds)."""
    found = []
    if not STDERR_FORMAT.fullmatch(got.stderr):
        found.append("stderr is not at most one failure line")
    names = [c.name for c in fixture.controls] + list(fixture.menus.values())
    if any(b"\n" in tool_model.text_of(name) for name in names):
        return found
    lines = got.stdout.split(b"\n")
    if lines.pop() != b"":
        found.append("stdout does not end with a whole line")
    i = 0
    if lines and CROP_LINE.fullmatch(lines[0]):
        i = 1
    if i < len(lines) and lines[i] == tool_model.HEADER:
        i += 1
        while i < len(lines):
            m = CONTROL_LINE.fullmatch(lines[i])
            if not m:
                break
            i += 1
            if m.group(1) == b"MENU":
                if i < len(lines) and lines[i] == b"  Menu items:":
                    i += 1
                else:
                    found.append("a menu line without its items line")
                while i < len(lines) and ITEM_LINE.fullmatch(lines[i]):
                    i += 1
    if i < len(lines) and SINGLE_LINE.fullmatch(lines[i]):
        i += 1
    if i < len(lines):
        found.append("stdout line %d is of no format the tool has: %r"
                     % (i + 1, lines[i]))
    return found


def main():
    parser = harness.arguments(__doc__.split("\n")[0], 3)
    parser.add_argument("--count", type=int, default=600,
                        help="fixtures to try")
    opts = parser.parse_args()
    print("seed %d, %d fixtures" % (opts.seed, opts.count))
    rng = random.Random(opts.seed)
    cases = []
    for n in range(opts.count):
        fixture = random_fixture(rng)
        for args in command_lines(rng, fixture):
            cases.append((n, fixture, fixture.text(), args))
    h = harness.Harness(opts)
    try:
        return sweep(h, cases, opts.count)
    finally:
        h.close()


def sweep(h, cases, n_fixtures):
    def one(case):
        n, fixture, text, args = case
        got = h.run(args, text)
        try:
            expected = tool_model.expect(fixture, args, h.argv0)
        except tool_model.TooLong:
            return None, ["the model found no end to this run"]
        problems = harness.compare(expected, got, args, h.argv0)
        return expected, problems + format_problems(got, fixture)

    tally = harness.Tally("fixture runs", h.show)
    seen = {"lines printed": 0, "requests": 0, "status 1": 0}
    bad_fixtures = set()
    for case, (expected, problems) in zip(cases, h.map(one, cases)):
        n, fixture, text, args = case
        if expected:
            seen["lines printed"] += expected.stdout.count(b"\n")
            seen["requests"] += len(expected.log)
            seen["status 1"] += expected.status
        if problems:
            bad_fixtures.add(n)
        tally.add("fixture %d: camctl %s" % (n, b" ".join(args).decode()),
                  problems, harness.reproducer(args, text))
    print("fixtures: %d tried, %d passed in all their runs"
          % (n_fixtures, n_fixtures - len(bad_fixtures)))
    print("expected: " + ", ".join("%s %d" % kv for kv in seen.items()))
    return tally.finish("runs")


if __name__ == "__main__":
    sys.exit(main())
