# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Expected output as the tests keep it in text files, and --update.

The case tables (tests/cases/*.cases), the recipes' transcript
(tests/recipes/expected) and the real drivers' transcripts
(tests/kernel/expected/) hold what a run printed as blocks of marked lines:
a mark, a space and the text taken verbatim to the end of the line, or the
mark alone for an empty line. The case tables and the recipes mark every
line "> "; a transcript marks each stream and its loose lines with marks of
its own ("> ", "2> ", "~ ", ...). This module reads such blocks, turns what
a run wrote into lines to compare with them, shows how they differ, and
puts new blocks in place of old ones for --update, leaving every other
line of the file as it was.
"""

import difflib

# What a case table appends to a last line that has no newline.
NO_NEWLINE = "<no newline at end>"


def decode(data):
    """Output bytes as text; bytes that are not UTF-8 show as \\xNN."""
    return data.decode("utf-8", errors="backslashreplace")


def split_output(data):
    """What a stream carried (bytes or text) as its lines, and whether its
    last line ended with a newline (True for no output at all)."""
    text = decode(data) if isinstance(data, bytes) else data
    if not text:
        return [], True
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
        return lines, True
    return lines, False


def output_lines(data):
    """A stream's lines as a case table or the recipes hold them: a last
    line without a newline carries NO_NEWLINE at its end."""
    lines, ended = split_output(data)
    if not ended:
        lines[-1] += NO_NEWLINE
    return lines


def quote(lines, mark=">"):
    """LINES as block lines marked MARK."""
    return [mark + " " + line if line else mark for line in lines]


def unquote(line, marks=(">",)):
    """(mark, text) of a block line marked with one of MARKS, else None."""
    for mark in marks:
        if line == mark:
            return mark, ""
        if line.startswith(mark + " "):
            return mark, line[len(mark) + 1:]
    return None


def read_block(lines, i):
    """The texts of the "> " lines from index I on and the index after
    them."""
    block = []
    while i < len(lines):
        found = unquote(lines[i])
        if found is None:
            break
        block.append(found[1])
        i += 1
    return block, i


def line_diff(what, expected, actual):
    """A report of two blocks, line by line: the lines that are the same,
    then "-" for the expected and "+" for the actual where they differ."""
    out = ["  %s differs:" % what]
    for k in range(max(len(expected), len(actual))):
        e = expected[k] if k < len(expected) else None
        a = actual[k] if k < len(actual) else None
        if e == a:
            out.append("      %s" % e)
            continue
        if e is not None:
            out.append("    - %s" % e)
        if a is not None:
            out.append("    + %s" % a)
    out.append("    (- expected, + actual)")
    return out


def unified_diff(expected, actual, context=3, names=None):
    """A unified diff of two lists of lines; its two first lines name them
    when NAMES, (expected, actual), are given."""
    diff = list(difflib.unified_diff(expected, actual, *(names or ("", "")),
                                     n=context, lineterm=""))
    return diff if names else diff[2:]


class File:
    """A file of expected output, its lines as they are, and the blocks
    --update puts in place of some of them."""

    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as f:
            self.lines = f.read().split("\n")
        self.replacements = []  # (first, end, new lines)

    def replace(self, first, end, new):
        """Notes that lines [FIRST, END) are to become NEW."""
        self.replacements.append((first, end, list(new)))

    def write(self):
        """Writes the file with the blocks noted in place, from the last one
        up so that the earlier indexes stay true; returns how many."""
        lines = list(self.lines)
        for first, end, new in sorted(self.replacements, key=lambda r: r[:2],
                                      reverse=True):
            lines[first:end] = new
        if self.replacements:
            write_lines(self.path, lines, ended=False)
        count = len(self.replacements)
        self.lines, self.replacements = lines, []
        return count


def write_lines(path, lines, ended=True):
    """Writes LINES as the file PATH; ENDED puts a newline after the last
    (False: LINES came from splitting the whole file at its newlines)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + ("\n" if ended else ""))
