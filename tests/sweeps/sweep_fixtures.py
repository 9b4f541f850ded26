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
the controls at 0x08000000 up, 0 and 0xffffffff. A camera with a record the
framework refuses (most of them: their ranges are drawn at random) says so
with 'quirk unchecked-ranges'; the others (about a third, made so) must
be read as they are, so
that a check of the simulated camera's that refuses what a driver can
register fails the sweep. The simulated camera reads
each fixture (a fixture it refuses fails the sweep) and answers every
request. Every run (built with the sanitizers, in the asan tree) must end by
itself with status 0 or 1, leave no sanitizer report and at most one line on
standard error, and:
- -l and -g -i ID write nothing; -i ID -v VALUE writes at most once, VALUE
  to ID, right after the query of ID went well;
- the listing's queries climb within each of its three ranges, and it ends;
- a run that failed at a request asked nothing after it, and its line ends
  in the C library's text for the error (and names a control request);
- a run of a camera with faults that failed there printed a beginning of
  what the same run prints on the camera without its faults, with the same
  requests up to the failed one.

Some cameras answer a query with another control's record (an alias): a
higher id, which skips ahead, a lower or repeated one or 0xffffffff, which
ends the listing. A menu whose maximum is 0xffffffff with every index
answered would take hours to list; such cameras are not drawn here
(loops.py lists one for a few seconds).
"""

import errno
import random
import sys

import harness
from fixture_names import escape_name  # tests/, on the path harness sets

MASK = 0xFFFFFFFF
INT32_MIN = -0x80000000
INT32_MAX = 0x7FFFFFFF
NAME_SIZE = 32
QUERYCTRL, G_CTRL = "VIDIOC_QUERYCTRL", "VIDIOC_G_CTRL"
S_CTRL, QUERYMENU = "VIDIOC_S_CTRL", "VIDIOC_QUERYMENU"
FLAG_DISABLED, FLAG_READ_ONLY, FLAG_WRITE_ONLY = 0x0001, 0x0004, 0x0040
QUIRKS = ("full-names", "readable-buttons", "int-payloads", "literal-ids",
          "unsigned-menus", "unchecked-ranges")
BOOLEAN, INTEGER, MENU, BITMASK, STRING, INTEGER_MENU = 2, 1, 3, 8, 7, 9
FLAG_VOLATILE = 0x0080

# The ranges the listing walks: the standard user controls to their last
# id, then the private and the camera ones from their first.
CID_BASE, STANDARD_LAST = 0x00980900, 0x00980924
PRIVATE_FIRST, CAMERA_FIRST = 0x08000000, 0x009A0901
STANDARD = range(CID_BASE, STANDARD_LAST + 1)
RANGE_STARTS = (CID_BASE, PRIVATE_FIRST, CAMERA_FIRST)
VALUES = [0, 1, -1, 2, 3, 5, 7, 16, 100, 255, 1000, -255, 65535,
          INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1]
# Where drivers put their private controls (user class, low 16 bits from
# 0x1000), the private range's first control among them.
DRIVER_PRIVATE = [0x00981000, 0x00981900, 0x0098F000, 0x0098FFE0]
OTHER_FLAGS = [0x0002, 0x0008, 0x0010, 0x0020, 0x0080, 0x0100, 0x0200,
               0x0400, 0x8000, 0x80000000]


def s32(value):
    value &= MASK
    return value - (1 << 32) if value & 0x80000000 else value


def pad_name(name):
    return name + bytes(NAME_SIZE - len(name))


class Control:
    """A control line of a fixture (camctl-fixture(5))."""

    def __init__(self, id, type, minimum, maximum, step, default, value,
                 flags, name):
        self.id = id & MASK
        self.type = type & MASK
        self.minimum, self.maximum = s32(minimum), s32(maximum)
        self.step, self.default, self.value = s32(step), s32(default), \
            s32(value)
        self.flags = flags & MASK
        self.name = pad_name(name)


class Fixture:
    """A camera as the lines of its fixture file say."""

    def __init__(self):
        self.crop = None  # (left, top, width, height)
        self.controls = []
        self.menus = {}  # (id, index) -> padded name
        self.faults = []  # (request, errno, id or None, index or None)
        self.aliases = {}  # asked id -> control id
        self.quirks = set()

    def control(self, id):
        return next((c for c in self.controls if c.id == id), None)

    def registrable(self):
        """Whether a driver on the control framework can have every record
        and menu item: check_range on the types that answer a range, a
        value the framework keeps, items of menus within their range."""
        for c in self.controls:
            if not record_registrable(c):
                return False
        for id, index in self.menus:
            c = self.control(id)
            lo, hi = c.minimum, c.maximum
            if "unsigned-menus" in self.quirks:
                lo, hi = lo & MASK, hi & MASK
            if c.type not in (MENU, INTEGER_MENU) or not lo <= index <= hi:
                return False
        return True

    def text(self, faults=True):
        quirks = set(self.quirks)
        if not self.registrable():
            quirks.add("unchecked-ranges")
        lines = ["hand-written"]
        lines += ["quirk " + q for q in QUIRKS if q in quirks]
        if self.crop:
            left, top, width, height = self.crop
            lines.append("crop %d %d %d %d" % (s32(left), s32(top),
                                                width & MASK, height & MASK))
        for c in self.controls:
            lines.append("control 0x%08x %d %d %d %d %d %d 0x%x %s" % (
                c.id, c.type, c.minimum, c.maximum, c.step, c.default,
                c.value, c.flags, escape_name(c.name)))
        for (id, index), name in self.menus.items():
            lines.append("menu 0x%08x %d %s" % (id, index,
                                               escape_name(name)))
        for request, error, id, index in self.faults if faults else []:
            line = "fail %s %d" % (request, error)
            if id is not None:
                line += " 0x%08x" % id
            if index is not None:
                line += " %d" % index
            lines.append(line)
        for id, control in self.aliases.items():
            lines.append("alias 0x%08x 0x%08x" % (id, control))
        return "".join(line + "\n" for line in lines)


def record_registrable(c):
    lo, hi, step, default = c.minimum, c.maximum, c.step, c.default
    if c.type == BOOLEAN and (lo < 0 or hi > 1 or step != 1):
        return False
    if c.type in (BOOLEAN, INTEGER) and step < 1:
        return False
    if c.type == BITMASK:
        if lo or not hi or step or default & ~hi:
            return False
    elif c.type == STRING and (lo < 0 or step < 1 or default):
        return False
    if c.type in (BOOLEAN, INTEGER, MENU, INTEGER_MENU, STRING) and \
            not lo <= default <= hi:
        return False
    if c.flags & (FLAG_VOLATILE | FLAG_WRITE_ONLY):
        return True
    v = c.value
    if c.type == INTEGER:
        return lo <= v <= hi and (v == default or (v - lo) % step == 0)
    if c.type == BOOLEAN:
        return v in (0, 1)
    if c.type in (MENU, INTEGER_MENU):
        return lo <= v <= hi
    if c.type == BITMASK:
        return not v & ~hi
    return True


def tame(fixture):
    """Makes every record one the framework registers, keeping its type,
    and drops the menu items no driver has."""
    for c in fixture.controls:
        lo, hi = sorted((c.minimum, c.maximum))
        if c.type == BOOLEAN:
            lo, hi, c.step = 0, 1, 1
        elif c.type == BITMASK:
            lo, hi, c.step = 0, hi or 1, 0
        elif c.type == STRING:
            lo, hi, c.default = 0, max(hi, 0), 0
        if c.type in (INTEGER, STRING) and c.step < 1:
            c.step = 1 if c.step in (0, INT32_MIN) else -c.step
        c.minimum, c.maximum = lo, hi
        if c.type == BITMASK:
            c.default &= hi
            c.value &= hi
        elif c.type in (BOOLEAN, INTEGER, MENU, INTEGER_MENU, STRING):
            c.default = min(max(c.default, lo), hi)
            c.value = min(max(c.value, lo), hi)
        if c.type == INTEGER:
            c.value = lo + (c.value - lo) // c.step * c.step
        if c.type == BOOLEAN:
            c.value = c.value & 1
    for id, index in list(fixture.menus):
        c = fixture.control(id)
        lo, hi = c.minimum, c.maximum
        if "unsigned-menus" in fixture.quirks:
            lo, hi = lo & MASK, hi & MASK
        if c.type not in (MENU, INTEGER_MENU) or not lo <= index <= hi:
            del fixture.menus[(id, index)]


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
        flags |= FLAG_DISABLED
    if rng.random() < 0.1:
        flags |= FLAG_READ_ONLY
    if rng.random() < 0.01:  # its read ends a listing
        flags |= FLAG_WRITE_ONLY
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
    fixture = Fixture()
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
        c = Control(id, random_type(rng), random_value(rng),
                                 random_value(rng), random_value(rng),
                                 random_value(rng), random_value(rng),
                                 random_flags(rng), random_name(rng))
        if c.type == 3 or rng.random() < 0.05:
            if items_left > 1:
                items_left -= add_menu(rng, fixture, c, items_left)
        elif rng.random() < 0.3:
            c.minimum, c.maximum = c.maximum, c.minimum
        fixture.controls.append(c)
    if rng.random() < 0.3:
        tame(fixture)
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
            [b"-g", b"-w", b"320", b"-h", b"240", b"-l", b"-i",
             b"0x%x" % read],
            [b"-i", b"%x" % write, b"-v", b"%d" % value]]


# The actions of the second command line, each alone: the first command
# line is the listing.
PARTS = [[b"-g"], [b"-w", b"320", b"-h", b"240"], None, "read"]


def parts_of(args):
    return [[b"-i", args[-1]] if p == "read" else p for p in PARTS]


def walk_problems(log):
    """Within each range the listing asks for climbing ids, from its second
    query on: the first answer of a range may lie below the id asked."""
    pos, before = 0, None
    for line in log:
        if not line.startswith(QUERYCTRL):
            continue
        id = harness.field(line, "id")
        pos = 0 if id in RANGE_STARTS else pos + 1
        if pos >= 2 and id <= before:
            return ["the listing asked for 0x%08x after 0x%08x"
                    % (id, before)]
        before = id
    return []


def use_problems(fixture, got):
    """A disabled control is never read or written; an enabled one the
    camera answered for, at its own id, is read or written right after."""
    enabled = {c.id for c in fixture.controls
               if not c.flags & FLAG_DISABLED}
    disabled = {c.id for c in fixture.controls if c.flags & FLAG_DISABLED}
    found = []
    for n, line in enumerate(got.log):
        id = harness.field(line, "id")
        if line.startswith((G_CTRL, S_CTRL)) and id in disabled:
            found.append("a disabled control was used: " + line)
        if line.startswith(QUERYCTRL) and id in enabled and \
                harness.result(line) == "0" and got.status == 0:
            after = got.log[n + 1] if n + 1 < len(got.log) else ""
            if not after.startswith((G_CTRL, S_CTRL)) or \
                    harness.field(after, "id") != id:
                found.append("%r is not followed by a use of it" % line)
    return found


def run_problems(args, got, fixture):
    found = harness.ending_problems(got)
    if found:
        return found
    may = {S_CTRL} if b"-v" in args else set()
    if b"-w" in args:
        may.add("VIDIOC_S_CROP")
    found += harness.write_problems(got, may)
    for line in got.log:
        if line.startswith(S_CTRL) and \
                (harness.field(line, "id") != int(args[1], 16) or
                 harness.field(line, "value") != int(args[3])):
            found.append("a write the command line did not ask for: " +
                         line)
    if b"-v" in args:
        sent = any(l.startswith(S_CTRL) for l in got.log)
        if not sent and not got.stderr and got.status != 1:
            found.append("a write that was not made ended with status %s"
                         % got.status)
        found += harness.confirmation_problems(got)
    if args == [b"-l"]:
        found += walk_problems(got.log)
    found += use_problems(fixture, got)
    return found + harness.failure_problems(got)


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
    runs = {}  # key() -> Actual: the parts of the composite

    def key(n, fixture, args):
        """The crop actions meet only the crop line of a camera (its faults
        are all of control requests): one run for each crop line."""
        if args[0] in (b"-g", b"-w") and b"-l" not in args:
            return fixture.crop, tuple(args)
        return n, tuple(args)

    def one(case):
        n, fixture, text, args = case
        got = h.run(args, text)
        runs[key(n, fixture, args)] = got
        problems = run_problems(args, got, fixture)
        if not problems and fixture.faults and got.stderr and \
                harness.error_number(harness.result(got.log[-1])) and \
                not any(f[:2] == (QUERYCTRL, errno.EINVAL)
                        for f in fixture.faults):
            # Without its faults the camera answers the same up to there.
            whole = h.run(args, fixture.text(faults=False))
            problems = harness.prefix_problems(got, whole)
        return got, problems

    tally = harness.Tally("fixture runs", h.show)
    # The composite's actions alone, the listing aside (already run).
    alone = {}
    for n, fixture, text, args in cases:
        if b"-g" in args:
            for part in parts_of(args):
                if part:
                    alone.setdefault(key(n, fixture, part),
                                     (n, fixture, text, part))
    cases = cases + list(alone.values())
    results = h.map(one, cases)

    def composite(case):
        n, fixture, text, args = case
        if b"-g" not in args or b"-l" not in args:
            return []
        parts = [runs[key(n, fixture, p or [b"-l"])]
                 for p in parts_of(args)]
        return harness.composition_problems(runs[n, tuple(args)], parts)

    seen = {"lines printed": 0, "requests": 0, "status 1": 0}
    bad_fixtures = set()
    for case, (got, problems) in zip(cases, results):
        problems = problems + (composite(case) if not problems else [])
        n, fixture, text, args = case
        seen["lines printed"] += got.stdout.count(b"\n")
        seen["requests"] += len(got.log)
        seen["status 1"] += got.status == 1
        if problems:
            bad_fixtures.add(n)
        tally.add("fixture %d: camctl %s" % (n, b" ".join(args).decode()),
                  problems, harness.reproducer(args, text))
    print("fixtures: %d tried, %d passed in all their runs"
          % (n_fixtures, n_fixtures - len(bad_fixtures)))
    print("seen: " + ", ".join("%s %d" % kv for kv in seen.items()))
    return tally.finish("runs")


if __name__ == "__main__":
    sys.exit(main())
