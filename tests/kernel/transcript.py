# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The stored transcripts of the real-driver test.

tests/kernel/DRIVER.runs holds the command lines run against DRIVER, in
order, one a line ("camctl ARGS", or "v4l2-ctl ARGS" for Debian's v4l2-ctl,
which users run beside it; blank lines and "#" lines are comments).
tests/kernel/expected/DRIVER holds what they printed, on every machine
that runs DRIVER (machines.py), written by run_kernel_test.py --update
(run_uvc_test.py for uvcvideo) from a glibc build's runs:

  # ...              a comment, written with the file
  $ camctl ARGS      a run, in the order of DRIVER.runs
  > LINE             a line of its standard output (">" alone: an empty one)
  ~ LINE             the same, for a line where the driver changes a number
                     on its own (vivid's Gain while automatic gain is on):
                     one of the line's numbers may be another whole number,
                     the line keeping its length and its other words.
                     The mark is put there by hand; --update keeps it on the
                     line of that run that starts with the same word, and
                     keeps the line as it was while it matches.
  2> LINE            a line of its standard error
  2~ LINE            the same, for a line where what follows the name of
                     the request is the error of a USB host controller whose
                     camera left it during the request, which can come as
                     one error or another ("Protocol error", "Cannot send
                     after transport endpoint shutdown"): matched up to and
                     including the first ": ", as a musl build's is.
                     Marked by hand and kept by --update, as "~" is.
  = CONTROL VALUE    a value the camera was sent during the run (uvcvideo's
                     emulated camera, run_uvc_test.py)
  \\ no newline       the line before it ended its stream without a newline
  status: N          its exit status, when it is not 0
  [MACHINE...] LINE  any of the lines above but a run's, on the machines
                     named alone: where the kernels' drivers differ. A line
                     without holds on every machine.

A machine's --update rewrites its lines and leaves the others' as they
were: a line all of them print loses its mark, one they do not all print
is marked for those that do. A machine the file names nowhere is held to
the lines without a mark.

Every build a machine runs is held to its lines byte for byte but for the C
library's words: the file holds glibc's, and a line of standard error from a
build with another C library matches when it is the same up to and including
its first ": ", the name of what failed, as users are told to match it.
The lines are read and written with tests/expected.py, as the case tables
are.
"""

import difflib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))  # tests/, for expected.py
import expected  # noqa: E402

EXPECTED = os.path.join(HERE, "expected")
NUMBER = re.compile(r"-?\d+")
NO_NEWLINE = "\\ no newline"
# The marks of a run's lines: its streams', and the camera's writes.
MARKS = (">", "~", "2>", "2~", "=")
# The machines a line holds on, before it: "[arm64 armmp] ".
ON_MACHINES = re.compile(r"\[([\w.-]+(?: [\w.-]+)*)\] ")
# The programs a command line may run: the camctl under test, and Debian's
# v4l2-ctl.
PROGRAMS = ("camctl", "v4l2-ctl")
HEADER = """\
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What is printed against %s on the kernel test's machines, for the
# command lines of tests/kernel/%s.runs; a line marked [MACHINE...] holds
# on those alone. Format: the top of tests/kernel/transcript.py. Written
# by %s --update: check the diff before committing."""


class Error(Exception):
    """A runs file or a transcript that cannot be read; says where."""


class Run:
    """One command line and what it printed, as transcript lines."""

    def __init__(self, command, lines=None, status=0):
        self.command = command  # "camctl ARGS", "v4l2-ctl ARGS"
        self.lines = lines or []  # "> ...", "~ ...", "2> ...", NO_NEWLINE
        self.status = status  # None when none came back

    def text(self):
        if self.status is None:  # the run left no status: it never ended
            status = ["status: none came back"]
        else:
            status = ["status: %d" % self.status] if self.status else []
        return ["$ " + self.command] + self.lines + status


def runs_path(driver):
    return os.path.join(HERE, driver + ".runs")


def path(driver):
    return os.path.join(EXPECTED, driver)


def read_runs(driver):
    """The command lines of DRIVER.runs, "camctl ARGS" or "v4l2-ctl ARGS"
    each."""
    commands = []
    with open(runs_path(driver), encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if not line.strip() or line.startswith("#"):
                continue
            if line.split()[0] not in PROGRAMS:
                raise Error("%s.runs:%d: not a camctl or v4l2-ctl command "
                            "line" % (driver, number))
            commands.append(line)
    return commands


def read_marked(driver):
    """DRIVER's transcript as [(command, [(machines, line)])], MACHINES the
    names a line is marked for, None for every machine; [] when there is
    no such file."""
    file = path(driver)
    if not os.path.exists(file):
        return []
    runs = []
    with open(file, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (os.path.basename(file), number)
        if line.startswith("$ "):
            runs.append((line[2:], []))
            continue
        if not line or line.startswith("#"):
            continue
        on = ON_MACHINES.match(line)
        if on:
            line = line[on.end():]
        if not runs:
            raise Error("%s: output before the first run" % where)
        if not (line == NO_NEWLINE or expected.unquote(line, MARKS) or
                re.fullmatch(r"status: -?\d+", line)):
            raise Error("%s: not a run, output, a status or a comment" %
                        where)
        runs[-1][1].append((on and on.group(1).split(), line))
    return runs


def view(marked, machine):
    """The Runs that the runs MARKED (read_marked) hold on MACHINE."""
    runs = []
    for command, lines in marked:
        run = Run(command)
        for machines, line in lines:
            if machines is not None and machine not in machines:
                continue
            if line.startswith("status: "):
                run.status = int(line[8:])
            else:
                run.lines.append(line)
        runs.append(run)
    return runs


def read(driver, machine):
    """The runs DRIVER's transcript holds on MACHINE, [] when there is no
    such file."""
    return view(read_marked(driver), machine)


def stream_lines(mark, data):
    """DATA (bytes) as transcript lines marked MARK (">" or "2>")."""
    lines, ended = expected.split_output(data)
    return expected.quote(lines, mark) + ([] if ended else [NO_NEWLINE])


def recorded(command, out, err, status):
    """The Run that a command line's standard output, standard error (bytes)
    and status make."""
    return Run(command, stream_lines(">", out) + stream_lines("2>", err),
               status)


def one_number_moved(expected, actual):
    """Whether line ACTUAL is EXPECTED with at most one of its numbers
    changed into another, at the same length."""
    if len(expected) != len(actual):
        return False
    e, a = expected.split(), actual.split()
    moved = [(x, y) for x, y in zip(e, a) if x != y]
    return len(e) == len(a) and len(moved) <= 1 and all(
        NUMBER.fullmatch(x) and NUMBER.fullmatch(y) for x, y in moved)


def line_matches(expected, actual, exact_errors):
    if expected == actual:
        return True
    if expected.startswith("~ ") and actual.startswith("> "):
        return one_number_moved(expected[2:], actual[2:])
    if expected.startswith("2~ ") and actual.startswith("2> ") or \
            expected.startswith("2> ") and actual.startswith("2> ") and \
            not exact_errors:
        name = "2> " + expected[3:].partition(": ")[0]
        return ": " in expected[3:] and \
            actual.startswith(name + ": ") and len(actual) > len(name) + 2
    return False


def differences(want, actual, exact_errors):
    """[] when Run ACTUAL matches Run WANT, else a diff (lines) in which
    the lines that match show as the same."""
    shown = list(actual.lines)
    if len(shown) == len(want.lines):
        shown = [e if line_matches(e, a, exact_errors) else a
                 for e, a in zip(want.lines, shown)]
    got = Run(actual.command, shown, actual.status)
    return expected.unified_diff(want.text(), got.text(), context=2)


def carry_marks(old, new):
    """NEW's lines with the "~" and "2~" marks of the Run OLD (of the same
    command line) put on the lines of the same stream that start with the
    same word; a marked line that still matches is kept as it was, so that
    an update leaves it alone."""
    marks = {">": "~", "2>": "2~"}  # a stream's mark -> its "~" mark
    marked = {tuple(l.split()[:2]): l for l in old.lines
              if l.startswith(("~ ", "2~ ")) and len(l.split()) > 1}

    def carried(line):
        words = line.split()
        if len(words) < 2 or words[0] not in marks or \
                (marks[words[0]], words[1]) not in marked:
            return line
        before = marked[(marks[words[0]], words[1])]
        if line_matches(before, line, True):
            return before
        return marks[words[0]] + line[len(words[0]):]

    return [carried(l) for l in new.lines]


def merged(views, machines):
    """The lines of one run on each of MACHINES, VIEWS[machine], as one
    list of (machines, line), MACHINES None for a line all of them hold:
    the lines each machine holds, in its order. The views are taken the
    most common first, each put on what is there with the fewest lines
    marked."""
    groups = []  # [lines, machines]
    for m in machines:
        for g in groups:
            if g[0] == views[m]:
                g[1].append(m)
                break
        else:
            groups.append([views[m], [m]])
    groups.sort(key=lambda g: -len(g[1]))  # stable: the catalogue's order
    entries = [(line, list(groups[0][1])) for line in groups[0][0]]
    for lines, names in groups[1:]:
        ops = difflib.SequenceMatcher(None, [e[0] for e in entries], lines,
                                      autojunk=False).get_opcodes()
        put = []
        for op, i1, i2, j1, j2 in ops:
            put += entries[i1:i2] if op != "equal" else \
                [(line, held + names) for line, held in entries[i1:i2]]
            if op in ("insert", "replace"):
                put += [(line, list(names)) for line in lines[j1:j2]]
        entries = put
    return [(None if len(held) == len(machines) else
             [m for m in machines if m in held], line)
            for line, held in entries]


def write(driver, machine, runs, machines, script="run_kernel_test.py"):
    """Writes RUNS, what MACHINE printed, into DRIVER's transcript, keeping
    the "~" marks of what it held for MACHINE by command line and order,
    and what it holds for the others of MACHINES (those that run DRIVER,
    in the catalogue's order); a run another machine has no lines for yet
    takes MACHINE's. SCRIPT is the test that writes it."""
    marked = read_marked(driver)

    def by_command(old):
        pool = {}
        for run in old:
            pool.setdefault(run.command, []).append(run)
        return pool

    mine = by_command(view(marked, machine))
    for run in runs:
        before = mine.get(run.command, [])
        if before:
            run.lines = carry_marks(before.pop(0), run)
    views = {}
    for m in machines:
        pool = by_command(view(marked, m)) if m != machine else {}
        views[m] = [(pool.get(r.command) or [r]).pop(0).text()[1:]
                    for r in runs]
    lines = [HEADER % (driver, driver, script)]
    for i, run in enumerate(runs):
        lines.append("$ " + run.command)
        lines += [line if on is None else "[%s] %s" % (" ".join(on), line)
                  for on, line in merged({m: views[m][i] for m in machines},
                                         list(machines))]
    os.makedirs(EXPECTED, exist_ok=True)
    expected.write_lines(path(driver), lines)
