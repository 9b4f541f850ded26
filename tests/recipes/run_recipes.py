#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs the camctl recipes of the documents and compares their output.

    python3 run_recipes.py --tool PATH --preload LIB [--emulator CMD]
        [--recorder PATH --runner PATH] [--update] EXPECTED DOCUMENT...

The recipes are taken from the documents themselves, so that what a user
copies is what was tested:

  README.md (Markdown)    a fenced code block right after a line
                          <!-- recipe: NAME -->
  camctl.1.in (man page)  an .EX/.EE block right after a line
                          .\\" recipe: NAME

Every code block with a line that starts with the word camctl must be a
recipe, and so must every .EX block in the man page's EXAMPLES. A Markdown
code block right after a line <!-- output: NAME --> shows what the recipe
NAME prints (its first run in EXPECTED): it must be those lines, and
--update writes them there anew.

Each recipe runs in /bin/sh, in a scratch directory, with `camctl` on the
PATH standing for the tool under test (named camctl in argv[0]) with the
simulated camera preloaded: the default camera, tests/fixtures/sensor.fix,
starting from its fixture values in each scenario, or the camera that the
scenario names. With --recorder and --runner, camctl-record (recording
that camera, as on a board) and camctl-sim are on the PATH too; a
scenario whose recipes name them is skipped, with a line that says so,
where they are not given (the cross trees, whose runner the host cannot
start under the emulator).

EXPECTED is a transcript, written to be read and refreshed on purpose:

  # ...              a comment (also blank lines), kept as it is
  === TITLE          a scenario: a fresh camera and scratch directory
  camera: NAME       (right after ===) the scenario's camera is
                     tests/fixtures/NAME.fix
  recipe: NAME       a step: the recipe NAME of the documents
  $ COMMAND          a step: a shell command of the test's own
  > LINE             what the step printed, standard output and standard
                     error together as a terminal shows them ("> " is
                     followed by the text; ">" alone is an empty line; a
                     last line without a newline ends in
                     "<no newline at end>")
  status: N          the step's exit status, when it is not 0

The steps of one scenario share the camera and the directory, so a value
one step writes is seen by the next. With --update the "> " and "status:"
lines are written anew from what the steps print; look at the diff before
committing it. Every recipe of the documents must be run by some scenario.
"""

import argparse
import os
import re
import shlex
import stat
import subprocess
import sys
import tempfile

TIMEOUT = 60  # seconds a step; a listing under qemu-arm takes about one
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
sys.path.insert(0, os.path.dirname(HERE))

import expected  # noqa: E402
import tool_options  # noqa: E402

MD_MARK = re.compile(r"^<!-- recipe: (\S+) -->$")
MD_OUTPUT = re.compile(r"^<!-- output: (\S+) -->$")
MAN_MARK = re.compile(r'^\.\\" recipe: (\S+)$')
# The roff escapes a recipe may use, and what they stand for.
ROFF_ESCAPES = {r"\-": "-", r"\e": "\\", r"\(aq": "'", r"\(dq": '"',
                r"\(ti": "~", r"\(ha": "^", r"\(ga": "`", r"\&": ""}
ROFF_ESCAPE = re.compile(r"\\\(..|\\.")


class RecipeError(Exception):
    pass


def starts_camctl(line):
    return line.split()[:1] == ["camctl"]


class Shown:
    """A Markdown block that shows what a recipe prints."""

    def __init__(self, path, first, lines, where):
        self.path = path  # the document
        self.first = first  # the index of its first line in the document
        self.lines = lines
        self.where = where


def markdown_recipes(path, lines, shown):
    """The recipes of a Markdown file, {name: (text, where)}; the blocks
    that show what a recipe prints go into SHOWN, {name: Shown}."""
    recipes = {}
    name = mark_line = output = None
    block = None
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (os.path.basename(path), number)
        if block is not None:
            if line.startswith("```"):
                if output:
                    shown[output] = Shown(path, number - 1 - len(block),
                                          block, mark_line)
                elif name:
                    recipes[name] = ("".join(l + "\n" for l in block),
                                     mark_line)
                elif any(starts_camctl(l) for l in block):
                    raise RecipeError("%s: a camctl command outside a "
                                      "recipe (mark it <!-- recipe: NAME "
                                      "-->)" % start)
                block = name = output = None
            else:
                block.append(line)
            continue
        if line.startswith("```"):
            block, start = [], where
            continue
        if name or output:
            raise RecipeError("%s: no code block right after the mark" %
                              mark_line)
        match = MD_MARK.match(line)
        if match:
            name, mark_line = match.group(1), where
        match = MD_OUTPUT.match(line)
        if match:
            output, mark_line = match.group(1), where
    return recipes


def roff_text(line, where):
    def replace(match):
        text = match.group(0)
        if text not in ROFF_ESCAPES:
            raise RecipeError("%s: the escape %s is not known here" %
                              (where, text))
        return ROFF_ESCAPES[text]
    return ROFF_ESCAPE.sub(replace, line)


def man_recipes(path, lines):
    """The recipes of a man page source, {name: (text, where)}."""
    recipes = {}
    name = mark_line = None
    block = None
    section = ""
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (path, number)
        if block is not None:
            if line == ".EE":
                if name:
                    recipes[name] = ("".join(l + "\n" for l in block),
                                     mark_line)
                elif section == "EXAMPLES" or any(starts_camctl(l)
                                                  for l in block):
                    raise RecipeError('%s: an example outside a recipe '
                                      '(mark it .\\" recipe: NAME)' % start)
                block = name = None
            else:
                block.append(roff_text(line, where))
            continue
        if line == ".EX":
            block, start = [], where
            continue
        if name:
            raise RecipeError("%s: no .EX block right after the recipe "
                              "mark" % mark_line)
        if line.startswith(".SH "):
            section = line[4:].strip('"')
        match = MAN_MARK.match(line)
        if match:
            name, mark_line = match.group(1), where
    return recipes


def document_recipes(paths, shown):
    recipes = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        if re.search(r"\.\d(\.in)?$", path):
            found_here = man_recipes(os.path.basename(path), lines)
        else:
            found_here = markdown_recipes(path, lines, shown)
        for name, found in found_here.items():
            if name in recipes:
                raise RecipeError("%s: the recipe %s is also at %s" %
                                  (found[1], name, recipes[name][1]))
            recipes[name] = found
    return recipes


class Step:
    def __init__(self, line, where, first):
        self.line = line  # "recipe: NAME" or "$ COMMAND"
        self.where = where
        self.output = []
        self.status = 0
        # The indexes of its "> " and "status:" lines in the file: --update
        # writes them anew.
        self.first = self.end = first


class Scenario:
    def __init__(self, title, where):
        self.title = title
        self.where = where
        self.camera = "sensor"
        self.steps = []


def parse_expected(path):
    """The scenarios, and the file (an expected.File) they were read from."""
    scenarios = []
    file = expected.File(path)
    lines = file.lines
    i = 0
    while i < len(lines):
        line = lines[i]
        where = "%s:%d" % (os.path.basename(path), i + 1)
        i += 1
        if expected.unquote(line) or line.startswith("status: "):
            raise RecipeError("%s: %s outside a step's lines" % (
                where, "a status" if line.startswith("status: ")
                else "output"))
        if line.startswith("=== "):
            scenarios.append(Scenario(line[4:], where))
        elif line.startswith("camera: ") and scenarios and \
                not scenarios[-1].steps:
            scenarios[-1].camera = line[8:]
            if not os.path.isfile(fixture(line[8:])):
                raise RecipeError("%s: no camera %s" % (where, line[8:]))
        elif line.startswith("recipe: ") or line.startswith("$ "):
            if not scenarios:
                raise RecipeError("%s: a step before the first ===" % where)
            step = Step(line, where, i)
            step.output, i = expected.read_block(lines, i)
            if i < len(lines) and lines[i].startswith("status: "):
                step.status = int(lines[i][8:])
                i += 1
            step.end = i
            scenarios[-1].steps.append(step)
        elif line and not line.startswith("#"):
            raise RecipeError("%s: not a scenario, a step, output, a "
                              "status or a comment" % where)
    return scenarios, file


def fixture(camera):
    return os.path.join(FIXTURES, camera + ".fix")


def write_program(bindir, name, tool, preload, emulator=""):
    """The program NAME that the recipes find on the PATH: TOOL, with the
    simulated camera when PRELOAD is given."""
    if emulator:
        run = "exec %s -0 %s -E LD_PRELOAD=%s %s" % (
            " ".join(shlex.quote(w) for w in shlex.split(emulator)), name,
            shlex.quote(preload), shlex.quote(tool))
    elif preload:
        run = "LD_PRELOAD=%s exec -a %s %s" % (shlex.quote(preload), name,
                                               shlex.quote(tool))
    else:
        run = "exec %s" % shlex.quote(tool)
    path = os.path.join(bindir, name)
    with open(path, "w") as f:
        f.write('#!/bin/bash\n%s "$@"\n' % run)
    os.chmod(path, stat.S_IRWXU)


def run_scenario(scenario, recipes, bindir):
    """What each step of the scenario printed, [(output lines, status)]."""
    results = []
    with tempfile.TemporaryDirectory(prefix="camctl-recipe.") as scratch:
        env = {"PATH": bindir + os.pathsep +
               os.environ.get("PATH", "/usr/bin:/bin"),
               "LC_ALL": "C",
               "HOME": scratch,
               "CAMSIM_FIXTURE": fixture(scenario.camera),
               "CAMSIM_STATE": os.path.join(scratch, ".camera-state")}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        for step in scenario.steps:
            if step.line.startswith("recipe: "):
                text = recipes[step.line[8:]][0]
            else:
                text = step.line[2:] + "\n"
            try:
                done = subprocess.run(["/bin/sh", "-c", text], cwd=scratch,
                                      env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT,
                                      timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                results.append((["(no end after %d s)" % TIMEOUT], -1))
                continue
            results.append((expected.output_lines(done.stdout),
                            done.returncode))
    return results


def step_lines(output, status):
    """A step's lines after its own: what it printed, its status."""
    return expected.quote(output) + (["status: %d" % status] if status
                                     else [])


def transcript(scenario, results):
    lines = []
    for step, (output, status) in zip(scenario.steps, results):
        lines.append(step.line)
        lines += step_lines(output, status)
    return lines


def check_shown(shown, scenarios, results, update):
    """Compares each block that shows what a recipe prints with its first
    run; with UPDATE, writes the blocks that differ anew. Returns how many
    differ."""
    first = {}
    for scenario in scenarios:
        for step in scenario.steps:
            first.setdefault(step.line, results[id(step)][0])
    differ = {}
    for name, block in shown.items():
        printed = first["recipe: " + name]
        if printed == block.lines:
            print("ok   %s shows what %s prints" % (block.where, name))
            continue
        print("FAIL %s: the block shows what %s does not print" %
              (block.where, name))
        sys.stdout.writelines(
            "  " + l + "\n" for l in expected.unified_diff(
                block.lines, printed, names=("shown", "printed")))
        differ.setdefault(block.path, []).append((block, printed))
    if update:
        for path, blocks in differ.items():
            document = expected.File(path)
            for block, printed in blocks:
                document.replace(block.first, block.first + len(block.lines),
                                 printed)
            document.write()
            print("wrote %s" % path)
    return len(sum(differ.values(), []))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    tool_options.add_tool_options(parser)
    parser.add_argument("--recorder", help="camctl-record, for the host")
    parser.add_argument("--runner", help="camctl-sim, for the host")
    parser.add_argument("--update", action="store_true",
                        help="write what the steps print into EXPECTED")
    parser.add_argument("expected", metavar="EXPECTED")
    parser.add_argument("documents", nargs="+", metavar="DOCUMENT")
    opts = parser.parse_args()

    try:
        shown = {}
        recipes = document_recipes(opts.documents, shown)
        scenarios, file = parse_expected(opts.expected)
    except (RecipeError, ValueError, OSError) as e:
        print("ERROR %s" % e)
        return 1

    problems = 0
    used = set()
    for scenario in scenarios:
        for step in scenario.steps:
            if step.line.startswith("recipe: "):
                name = step.line[8:]
                if name not in recipes:
                    print("ERROR %s: no document has the recipe %s" %
                          (step.where, name))
                    problems += 1
                used.add(name)
    for name in sorted(set(shown) - used):
        print("ERROR %s: what the recipe %s prints is shown, but no "
              "scenario runs it" % (shown[name].where, name))
        problems += 1
    for name in sorted(set(recipes) - used):
        print("ERROR %s: the recipe %s is run by no scenario in %s" %
              (recipes[name][1], name, os.path.basename(opts.expected)))
        problems += 1
    if problems:
        return 1

    with tempfile.TemporaryDirectory(prefix="camctl-bin.") as bindir:
        preload = os.path.abspath(opts.preload)
        write_program(bindir, "camctl", os.path.abspath(opts.tool), preload,
                      opts.emulator)
        missing = []
        for name, tool, lib in (("camctl-record", opts.recorder, preload),
                                ("camctl-sim", opts.runner, "")):
            if tool:
                write_program(bindir, name, os.path.abspath(tool), lib)
            else:
                missing.append(name)
        results = {}
        for scenario in scenarios:
            needs = [n for n in missing if any(
                n in (recipes[s.line[8:]][0] if s.line.startswith("recipe: ")
                      else s.line) for s in scenario.steps)]
            if needs:
                print("skip %s: no %s here" % (scenario.title,
                                              " or ".join(needs)))
                for step in scenario.steps:
                    results[id(step)] = (step.output, step.status)
                continue
            got = run_scenario(scenario, recipes, bindir)
            for step, result in zip(scenario.steps, got):
                results[id(step)] = result
            want = transcript(scenario, [(s.output, s.status)
                                         for s in scenario.steps])
            have = transcript(scenario, got)
            if want == have:
                print("ok   %s" % scenario.title)
                continue
            problems += 1
            print("FAIL %s (%s)" % (scenario.title, scenario.where))
            sys.stdout.writelines(
                "  " + l + "\n" for l in expected.unified_diff(
                    want, have, names=("expected", "printed")))

        problems += check_shown(shown, scenarios, results, opts.update)

    if opts.update:
        for scenario in scenarios:
            for step in scenario.steps:
                file.replace(step.first, step.end,
                             step_lines(*results[id(step)]))
        file.write()
        print("wrote %s" % opts.expected)
        return 0
    if problems:
        print("A change that is meant: rerun this command with --update "
              "and check the diff of %s." % os.path.basename(opts.expected))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
