# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The stored transcripts of the real-driver test.

tests/kernel/DRIVER.runs holds the command lines run against DRIVER, in
order, one a line ("camctl ARGS", or "v4l2-ctl ARGS" for Debian's v4l2-ctl,
which users run beside it; blank lines and "#" lines are comments).
tests/kernel/expected/MACHINE.DRIVER holds what they printed on MACHINE,
written by run_kernel_test.py --update from a glibc build's runs:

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

Every build a machine runs is held to its file byte for byte but for the C
library's words: the file holds glibc's, and a line of standard error from a
build with another C library matches when it is the same up to and including
its first ": ", the name of what failed, as users are told to match it.
"""

import difflib
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected")
NUMBER = re.compile(r"-?\d+")
NO_NEWLINE = "\\ no newline"
# The programs a command line may run: the camctl under test, and Debian's
# v4l2-ctl.
PROGRAMS = ("camctl", "v4l2-ctl")
HEADER = """\
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What is printed against %s on the %s machine, for the command
# lines of tests/kernel/%s.runs. Format: the top of
# tests/kernel/transcript.py. Written by %s --update: check
# the diff before committing.
"""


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


def path(machine, driver):
    return os.path.join(EXPECTED, "%s.%s" % (machine, driver))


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


def read(file):
    """The runs a transcript holds, [] when there is no such file."""
    if not os.path.exists(file):
        return []
    runs = []
    with open(file, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        if line.startswith("$ "):
            runs.append(Run(line[2:]))
        elif not line or line.startswith("#"):
            continue
        elif not runs:
            raise Error("%s:%d: output before the first run" %
                        (os.path.basename(file), number))
        elif line.startswith("status: "):
            runs[-1].status = int(line[8:])
        elif re.match(r"(>|~|2>|2~|=)( |$)", line) or line == NO_NEWLINE:
            runs[-1].lines.append(line)
        else:
            raise Error("%s:%d: not a run, output, a status or a comment" %
                        (os.path.basename(file), number))
    return runs


def stream_lines(mark, data):
    """DATA (bytes) as transcript lines marked MARK ("> " or "2> ")."""
    text = data.decode("utf-8", "backslashreplace")
    lines = [mark + l if l else mark.rstrip() for l in text.split("\n")]
    if text.endswith("\n") or not text:
        return lines[:-1]
    return lines + [NO_NEWLINE]


def recorded(command, out, err, status):
    """The Run that a command line's standard output, standard error (bytes)
    and status make."""
    return Run(command, stream_lines("> ", out) + stream_lines("2> ", err),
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


def differences(expected, actual, exact_errors):
    """[] when Run ACTUAL matches Run EXPECTED, else a diff (lines) in which
    the lines that match show as the same."""
    shown = list(actual.lines)
    if len(shown) == len(expected.lines):
        shown = [e if line_matches(e, a, exact_errors) else a
                 for e, a in zip(expected.lines, shown)]
    got = Run(actual.command, shown, actual.status)
    return list(difflib.unified_diff(expected.text(), got.text(),
                                     "expected", "printed", n=2,
                                     lineterm=""))[2:]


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


def write(machine, driver, runs, old, script="run_kernel_test.py"):
    """Writes RUNS as the transcript of DRIVER on MACHINE, keeping the "~"
    marks of the runs OLD (the file as it was) by command line and order;
    SCRIPT is the test that writes it."""
    previous = {}
    for run in old:
        previous.setdefault(run.command, []).append(run)
    lines = [HEADER % (driver, machine, driver, script)]
    for run in runs:
        before = previous.get(run.command, [])
        if before:
            run.lines = carry_marks(before.pop(0), run)
        lines.append("\n".join(run.text()) + "\n")
    os.makedirs(EXPECTED, exist_ok=True)
    with open(path(machine, driver), "w", encoding="utf-8") as f:
        f.write("".join(lines))
