#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs camctl against the simulated camera, case by case, from .cases tables.

    python3 run_cases.py --tool PATH [--preload LIB] [--emulator CMD]
        [--case TITLE|LINE] [--update] FILE|DIR...

A DIR stands for every *.cases file in it. --case runs only the cases whose
title contains TITLE, or the one that holds line LINE of its file: "42", or
"listing.cases:42" as a failure report names it. --update writes what the
tool did into the exact stdout:, stderr: and log: blocks that differ (the
rest of a case is still checked): after a change of a format that is meant,
run it and read the diff. Without --preload there is no simulated camera:
only cases that never reach the device can pass (the package checks run the
usage case so, on a binary that may not load it).

Without --emulator each run is `PATH ARGS` with LD_PRELOAD=LIB in its
environment; with it, `CMD -E LD_PRELOAD=LIB -E CAMSIM_...=... PATH ARGS`, so
the library reaches the emulated program and never the emulator itself.

Case file format
----------------
Blank lines and lines starting with "#" are ignored, except inside a block.
A case starts with "=== TITLE". Then, in this order:

  fixture: NAME        the device is tests/fixtures/NAME.fix; any "> " lines
  > LINE               that follow are appended to it (extra controls, faults)
  fixture:             (no name) the device is the "> " lines alone
  fixture: none        there is no device node (open fails with ENOENT)
                       A case without a fixture key has an empty device: it
                       opens, but has no crop window and no controls.
                       The fixture is device.fix in the run's directory. The
                       "> " lines of a fixture written here get a
                       "hand-written" line at the top (after a first version
                       line) unless they declare themselves, as a file
                       written by hand must (camctl-fixture(5)).
  fixture as is:       the "> " lines alone are the file, with nothing added
                       (none: an empty file)
  state:               the "> " lines are the state file the case starts with

  args: ARGS           one run of the tool, ARGS split like a shell does,
                       with bash's $'...' for the characters a line cannot
                       show: $'\\t-7' is a tab, then -7 (\\n, \\v, \\f,
                       \\r, \\\\, \\' and \\xNN are known).
                       Each "args:" starts another run in the same case; all
                       runs share the device state, so a value set by one run
                       is seen by the next. The keys below belong to the run
                       above them.
  stdout to: full      standard output is /dev/full
  stdout to: closed    standard output is closed
  stderr to: closed    standard error is closed
  stderr to: stdout    standard error goes where standard output goes, as
                       with 2>&1: "stdout:" then holds both, in order
  stdout:              the exact standard output, one "> " line per line
  stderr:              the exact standard error, likewise
  stderr has: TEXT     some line of standard error contains TEXT
  stderr re: REGEX     some line of standard error matches REGEX (re.search)
  status: N            the exit status (when absent: 0)
  log:                 the exact requests this run sent, "> " lines
  log: none            this run sent no request at all (not even the open)
  log has: TEXT        some request line of this run contains TEXT
  log lacks: TEXT      no request line of this run contains TEXT
  log order:           the "> " lines are each contained in request lines of
                       this run, in this order (other lines may come between)

A block line is "> " followed by the text, taken verbatim up to the end of
the line (leading and trailing spaces count); a line that is just ">" is an
empty line. An absent stdout or stderr key means that stream must be empty;
"stderr has"/"stderr re" replace the exact comparison of standard error.
"{tool}" in expected output and in regular expressions stands for the tool
path given to the tool as argv[0]. Output bytes that are not UTF-8 compare
and show as \\xNN.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

import expected
import tool_options

TIMEOUT = 20  # seconds per run; enough for an emulated ARM binary
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE_DIR = os.path.join(HERE, "fixtures")
BLOCK_KEYS = ("stdout", "stderr", "log", "log order", "fixture",
              "fixture as is", "state")
CASE_KEYS = ("fixture", "fixture as is", "state", "args")
DECLARATIONS = ("recorded", "hand-written")
RUN_KEYS = ("stdout to", "stderr to", "stdout", "stderr", "stderr has",
            "stderr re", "status", "log", "log has", "log lacks", "log order")


class CaseError(Exception):
    pass


class Run:
    def __init__(self, args, line):
        self.args = args
        self.line = line
        self.stdout_to = None
        self.stderr_to = None
        self.stdout = None
        self.stderr = None
        self.stderr_has = []
        self.stderr_re = []
        self.status = 0
        self.log = None  # list of lines, [] for "none"
        self.log_has = []
        self.log_lacks = []
        self.log_order = None
        self.blocks = {}  # "stdout", "stderr", "log": (first, end) indexes


class Case:
    def __init__(self, title, path, line):
        self.title = title
        self.line = line
        self.last = line  # the case's last line in its file
        self.where = "%s:%d" % (os.path.basename(path), line)
        self.fixture = ""  # name, "" for inline/empty, None for no node
        self.fixture_lines = []
        self.as_is = False  # the lines are the whole file
        self.state = None  # lines of the state file it starts with
        self.runs = []


ANSI_QUOTED = re.compile(r"\$'((?:[^'\\]|\\.)*)'")
ANSI_ESCAPE = re.compile(r"\\(x[0-9a-fA-F]{2}|.)")
ANSI_ESCAPES = {"t": "\t", "n": "\n", "v": "\v", "f": "\f", "r": "\r",
                "\\": "\\", "'": "'"}


def split_args(value, where):
    """The words of an args: line; each $'...' stands for its characters,
    as bash reads them, in one word with what touches it."""
    def character(escape):
        code = escape.group(1)
        if code[0] == "x" and len(code) == 3:
            return chr(int(code[1:], 16))
        if code not in ANSI_ESCAPES:
            raise CaseError("%s: %s is no escape of $'...'"
                            % (where, escape.group(0)))
        return ANSI_ESCAPES[code]

    def unquote(match):
        return shlex.quote(ANSI_ESCAPE.sub(character, match.group(1)))
    return shlex.split(ANSI_QUOTED.sub(unquote, value))


def parse_file(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    cases = []
    case = None
    i = 0
    while i < len(lines):
        text = lines[i]
        lineno = i + 1
        i += 1
        if not text.strip() or text.startswith("#"):
            continue
        if text.startswith("=== "):
            case = Case(text[4:].strip(), path, lineno)
            cases.append(case)
            continue
        if case is not None:
            case.last = lineno
        where = "%s:%d" % (path, lineno)
        if case is None:
            raise CaseError("%s: text before the first case" % where)
        key, sep, value = text.partition(":")
        key = key.strip()
        value = value.strip()
        if not sep or (key not in RUN_KEYS and key not in CASE_KEYS):
            raise CaseError("%s: unknown line %r" % (where, text))
        block = None
        start = i
        if key in BLOCK_KEYS and not value or key.startswith("fixture"):
            block, i = expected.read_block(lines, i)
            case.last = max(case.last, i)
        if block is not None and key in ("stdout", "stderr", "log") and \
                case.runs:
            case.runs[-1].blocks[key] = (start, i)
        if key in CASE_KEYS[:3] and case.runs:
            raise CaseError("%s: %s after the first run" % (where, key))
        if key == "fixture":
            case.fixture = None if value == "none" else value
            case.fixture_lines = block
            continue
        if key == "fixture as is":
            case.as_is = True
            case.fixture_lines = block
            continue
        if key == "state":
            case.state = block
            continue
        if key == "args":
            case.runs.append(Run(split_args(value, where), lineno))
            continue
        if not case.runs:
            raise CaseError("%s: %r before the first args" % (where, key))
        run = case.runs[-1]
        if key == "stdout to":
            if value not in ("full", "closed"):
                raise CaseError("%s: stdout to full or closed" % where)
            run.stdout_to = value
        elif key == "stderr to":
            if value not in ("closed", "stdout"):
                raise CaseError("%s: stderr to closed or stdout" % where)
            run.stderr_to = value
        elif key in ("stdout", "stderr"):
            if block is None:
                raise CaseError("%s: %s: takes a block of > lines"
                                % (where, key))
            setattr(run, key, block)
        elif key == "stderr has":
            run.stderr_has.append(value)
        elif key == "stderr re":
            run.stderr_re.append(value)
        elif key == "status":
            run.status = int(value)
        elif key == "log":
            if block is not None:
                run.log = block
            elif value == "none":
                run.log = []
            else:
                raise CaseError("%s: log: needs a block or none" % where)
        elif key == "log has":
            run.log_has.append(value)
        elif key == "log lacks":
            run.log_lacks.append(value)
        elif key == "log order":
            if block is None:
                raise CaseError("%s: log order: needs a block" % where)
            run.log_order = block
    for case in cases:
        if not case.runs:
            raise CaseError("%s: case without args" % case.where)
        for run in case.runs:
            if run.stdout_to and run.stdout is not None:
                raise CaseError("%s: stdout cannot be checked when it is %s"
                                % (case.where, run.stdout_to))
    return cases


class Runner:
    def __init__(self, tool, preload, emulator, update=False):
        self.tool = tool
        self.preload = preload
        self.update = update
        self.rewrites = []  # (block span, new lines) for --update
        self.emulator = shlex.split(emulator) if emulator else []

    def command(self, args, camsim):
        if not self.emulator:
            return [self.tool] + args
        cmd = list(self.emulator)
        if self.preload:
            cmd += ["-E", "LD_PRELOAD=" + self.preload]
        for name, value in camsim.items():
            cmd += ["-E", "%s=%s" % (name, value)]
        return cmd + [self.tool] + args

    def environment(self, camsim):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "LC_ALL": "C"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if not self.emulator:
            if self.preload:
                env["LD_PRELOAD"] = self.preload
            env.update(camsim)
        return env

    def fixture_text(self, case):
        text = ""
        lines = case.fixture_lines
        if case.fixture:
            path = os.path.join(FIXTURE_DIR, case.fixture + ".fix")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if text and not text.endswith("\n"):
                text += "\n"
        elif not case.as_is and not any(
                line.split()[:1] == [d] for line in lines
                for d in DECLARATIONS):
            k = 1 if lines and lines[0].split()[:1] == ["version"] else 0
            lines = lines[:k] + ["hand-written"] + lines[k:]
        return text + "".join(line + "\n" for line in lines)

    def run_case(self, case):
        problems = []
        with tempfile.TemporaryDirectory(prefix="camctl-case-") as tmp:
            camsim = {"CAMSIM_LOG": os.path.join(tmp, "requests.log"),
                      "CAMSIM_STATE": "state"}
            if case.fixture is not None:
                path = os.path.join(tmp, "device.fix")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(self.fixture_text(case))
                # named from the tool's directory, tmp, as in messages
                camsim["CAMSIM_FIXTURE"] = "device.fix"
            if case.state is not None:
                with open(os.path.join(tmp, "state"), "w",
                          encoding="utf-8") as f:
                    f.write("".join(line + "\n" for line in case.state))
            seen = 0
            for n, run in enumerate(case.runs):
                result = self.run_one(run, camsim, tmp)
                log = read_log(camsim["CAMSIM_LOG"])
                result["log"] = log[seen:]
                seen = len(log)
                found = self.check(run, result)
                if found and self.update:
                    self.rewrite(run, result)
                    found = self.check(run, result)  # what --update leaves
                if found:
                    label = "run %d: camctl %s" % (
                        n + 1, " ".join(shlex.quote(a) for a in run.args))
                    problems.append("  " + label)
                    problems += found
                    # later runs depend on this one's effect on the device
                    break
        return problems

    def rewrite(self, run, result):
        """Notes the exact blocks of run that differ from what it did, as
        the lines that are to replace them."""
        for key, span in run.blocks.items():
            lines = [l.replace(self.tool, "{tool}") for l in result[key]]
            if self.expand(getattr(run, key)) != result[key]:
                self.rewrites.append((span, expected.quote(lines)))
                setattr(run, key, lines)

    def run_one(self, run, camsim, tmp):
        """The run's status, and its output as a case table's lines."""
        stdout = subprocess.PIPE
        closed = []  # descriptors the tool starts without
        full = None
        if run.stdout_to == "full":
            full = open("/dev/full", "wb")
            stdout = full
        elif run.stdout_to == "closed":
            stdout = subprocess.DEVNULL
            closed.append(1)
        stderr = subprocess.PIPE
        if run.stderr_to == "stdout":
            stderr = subprocess.STDOUT
        elif run.stderr_to == "closed":
            stderr = subprocess.DEVNULL
            closed.append(2)
        preexec = None
        if closed:
            preexec = lambda: [os.close(fd) for fd in closed]
        try:
            proc = subprocess.run(self.command(run.args, camsim),
                                  env=self.environment(camsim), cwd=tmp,
                                  stdin=subprocess.DEVNULL, stdout=stdout,
                                  stderr=stderr, timeout=TIMEOUT,
                                  preexec_fn=preexec)
            status = proc.returncode
            out = proc.stdout or b""
            err = proc.stderr or b""
        except subprocess.TimeoutExpired as e:
            status = "timeout after %d s" % TIMEOUT
            out = e.stdout or b""
            err = e.stderr or b""
        finally:
            if full:
                full.close()
        return {"status": status, "stdout": expected.output_lines(out),
                "stderr": expected.output_lines(err)}

    def expand(self, lines):
        return [line.replace("{tool}", self.tool) for line in lines]

    def check(self, run, result):
        found = []
        status = result["status"]
        if status != run.status:
            if isinstance(status, int) and status < 0:
                status = "killed by signal %d" % -status
            found.append("  status: expected %d, got %s" % (run.status,
                                                           status))
            if status == 99:
                found.append("  (99: the simulated camera rejected its "
                             "fixture or files; see stderr)")
        out = result["stdout"]
        want = self.expand(run.stdout or [])
        if out != want:
            found += expected.line_diff("stdout", want, out)
        err = result["stderr"]
        loose = run.stderr_has or run.stderr_re
        if run.stderr is not None or not loose:
            want = self.expand(run.stderr or [])
            if err != want:
                found += expected.line_diff("stderr", want, err)
        for text in self.expand(run.stderr_has):
            if not any(text in line for line in err):
                found.append("  stderr has no line containing %r" % text)
        for pattern in run.stderr_re:
            regex = re.compile(pattern.replace("{tool}",
                                               re.escape(self.tool)))
            if not any(regex.search(line) for line in err):
                found.append("  stderr has no line matching %r" % pattern)
        if loose and found and run.stderr is None:
            found += ["  stderr was:"] + ["      " + l for l in err]
        found += self.check_log(run, result["log"])
        return found

    def check_log(self, run, log):
        found = []
        if run.log is not None and log != run.log:
            found += expected.line_diff("request log", run.log, log)
        for text in run.log_has:
            if not any(text in line for line in log):
                found.append("  request log has no line containing %r"
                             % text)
        for text in run.log_lacks:
            bad = [line for line in log if text in line]
            if bad:
                found.append("  request log should lack %r but has %r"
                             % (text, bad[0]))
        if run.log_order is not None:
            k = 0
            for line in log:
                if k < len(run.log_order) and run.log_order[k] in line:
                    k += 1
            if k < len(run.log_order):
                found.append("  request log lacks, in this order, %r "
                             "(after the ones before it)"
                             % run.log_order[k])
        if found and run.log is None:
            found += ["  request log was:"]
            found += ["      " + l for l in log] or ["      (empty)"]
        return found


def read_log(path):
    try:
        with open(path, "rb") as f:
            return expected.output_lines(f.read())
    except FileNotFoundError:
        return []


def write_blocks(path, rewrites):
    """Puts the new blocks in place of the old ones; returns how many."""
    table = expected.File(path)
    for (first, end), block in rewrites:
        table.replace(first, end, block)
    return table.write()


def case_files(paths):
    """The files named, a directory standing for its *.cases files."""
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += sorted(os.path.join(path, name)
                            for name in os.listdir(path)
                            if name.endswith(".cases"))
        else:
            files.append(path)
    return files


def chosen(cases, wanted, path):
    """The cases that --case names: by a line of the file (LINE, or
    NAME.cases:LINE for this file only), else by a part of the title."""
    if not wanted:
        return cases
    file, sep, line = wanted.rpartition(":")
    if line.isdigit():
        if sep and os.path.basename(file) != os.path.basename(path):
            return []
        return [c for c in cases if c.line <= int(line) <= c.last]
    return [c for c in cases if wanted in c.title]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    tool_options.add_tool_options(parser, preload_required=False)
    parser.add_argument("--case", default="",
                        help="only the cases whose title contains this, or "
                        "the one at this line ([FILE.cases:]LINE)")
    parser.add_argument("--update", action="store_true",
                        help="write what the tool did into the exact "
                        "stdout, stderr and log blocks that differ")
    parser.add_argument("files", nargs="+", metavar="FILE.cases|DIR")
    opts = parser.parse_args()

    runner = Runner(os.path.abspath(opts.tool),
                    opts.preload and os.path.abspath(opts.preload),
                    opts.emulator, opts.update)
    passed = failed = 0
    for path in case_files(opts.files):
        try:
            cases = parse_file(path)
        except (CaseError, ValueError, OSError) as e:
            print("ERROR %s" % e)
            failed += 1
            continue
        name = os.path.splitext(os.path.basename(path))[0]
        for case in chosen(cases, opts.case, path):
            problems = runner.run_case(case)
            if problems:
                failed += 1
                print("FAIL %s: %s (%s)" % (name, case.title, case.where))
                print("\n".join(problems))
            else:
                passed += 1
                print("ok   %s: %s" % (name, case.title))
        if runner.rewrites:
            print("updated %d blocks in %s"
                  % (write_blocks(path, runner.rewrites), path))
            runner.rewrites = []
    if opts.case and passed + failed == 0:
        print("no case matches --case %r" % opts.case)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
