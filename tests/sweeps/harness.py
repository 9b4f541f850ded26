# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs camctl many times against the simulated camera and checks what must
hold of every run; shared by the three sweeps.

A run is started exactly as the case runner starts it (tests/run_cases.py):
the tool, the preload library in its environment, or both handed to an
emulator command. Runs go through a thread pool, each in a directory of its
own. What the camera answers is the simulated camera's alone: the sweeps
read its request log and its state file and never work out an answer
themselves; the exact bytes of the tool's output are the case tables'.
"""

import argparse
import errno
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

# The case runner: the same command line and environment for each run.
import run_cases  # noqa: E402
import tool_options  # noqa: E402

SENSOR_FIXTURE = os.path.join(os.path.dirname(HERE), "fixtures", "sensor.fix")
SANITIZER = re.compile(rb"Sanitizer|runtime error:")
WRITES = ("VIDIOC_S_CROP", "VIDIOC_S_CTRL")
# The requests a failure line names as they are called; the open's and the
# crop requests' lines say it in words of their own (the case tables').
CONTROL_REQUESTS = ("VIDIOC_QUERYCTRL", "VIDIOC_G_CTRL", "VIDIOC_S_CTRL",
                    "VIDIOC_QUERYMENU")

# A tool that prints or asks for ever meets the file size limit long before
# it fills the disk or this process's memory (the simulated camera then ends
# it with status 99, as it cannot write its log); after a few runs that did
# not end at all the rest are not started. A sound run logs a few hundred
# kilobytes at most.
FILE_LIMIT = 8 << 20
MAX_HANGS = 3


def arguments(description, default_seed=None):
    """The options every sweep takes; --seed for the random ones."""
    parser = argparse.ArgumentParser(description=description)
    tool_options.add_tool_options(parser)
    if default_seed is not None:
        parser.add_argument("--seed", type=int, default=default_seed,
                            help="random seed (printed, to replay a run)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2,
                        help="runs at a time")
    parser.add_argument("--timeout", type=float, default=10,
                        help="seconds a single run may take")
    parser.add_argument("--show", type=int, default=5,
                        help="failures shown in full")
    return parser


def runner(opts):
    """The case runner for the tool and library OPTS name. A sanitized
    tool must accept the preload library in front of it."""
    os.environ.setdefault("ASAN_OPTIONS",
                          "verify_asan_link_order=0:detect_leaks=1")
    return run_cases.Runner(os.path.abspath(opts.tool),
                            os.path.abspath(opts.preload), opts.emulator)


class Actual:
    def __init__(self, status, stdout, stderr, log, state=None):
        # int, negative for a signal; None: timed out; "skipped": not run
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.log = log
        self.state = state  # the state file after the run, if one was kept


class Harness:
    def __init__(self, opts):
        self.runner = runner(opts)
        self.argv0 = os.fsencode(self.runner.tool)
        self.jobs = max(1, opts.jobs)
        self.timeout = opts.timeout
        self.show = opts.show
        self.root = tempfile.mkdtemp(prefix="camctl-sweep-")
        self.hangs = 0
        hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
        if hard == resource.RLIM_INFINITY or hard > FILE_LIMIT:
            resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, hard))

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run(self, args, fixture_text, state=None):
        """One run of the tool with args (bytes) on a camera described by
        fixture_text; with state (the text of a state file, "" for a fresh
        camera) the camera keeps its values in a state file, returned as
        Actual.state."""
        if self.hangs >= MAX_HANGS:
            return Actual("skipped", b"", b"", [])
        tmp = tempfile.mkdtemp(dir=self.root)
        try:
            fixture = os.path.join(tmp, "device.fix")
            with open(fixture, "w", encoding="latin-1") as f:
                f.write(fixture_text)
            log = os.path.join(tmp, "requests.log")
            camsim = {"CAMSIM_FIXTURE": fixture, "CAMSIM_LOG": log}
            if state is not None:
                camsim["CAMSIM_STATE"] = os.path.join(tmp, "state")
                if state:
                    with open(camsim["CAMSIM_STATE"], "w") as f:
                        f.write(state)
            command = self.runner.command([os.fsdecode(a) for a in args],
                                          camsim)
            paths = [os.path.join(tmp, name) for name in ("out", "err")]
            with open(paths[0], "wb") as out, open(paths[1], "wb") as err:
                try:
                    status = subprocess.run(
                        command, env=self.runner.environment(camsim),
                        cwd=tmp, stdin=subprocess.DEVNULL, stdout=out,
                        stderr=err, timeout=self.timeout).returncode
                except subprocess.TimeoutExpired:
                    status = None
                    self.hangs += 1
            out, err, log_data = (read_file(p) for p in paths + [log])
            lines = log_data.decode("ascii", "backslashreplace").splitlines()
            kept = None
            if state is not None:
                kept = read_file(camsim["CAMSIM_STATE"]).decode("latin-1")
            return Actual(status, out, err, lines, kept)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def map(self, fn, items):
        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            return list(pool.map(fn, items))


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


# --- What holds of every run ------------------------------------------------

def ending_problems(actual):
    """The run ended by itself, with status 0 or 1, and no sanitizer spoke;
    a run that ended with 0 wrote nothing on standard error, and standard
    error holds one line at most."""
    if actual.status == "skipped":
        return ["not run: %d runs before it did not end" % MAX_HANGS]
    found = []
    if actual.status is None:
        found.append("did not end (killed after the timeout)")
    elif actual.status < 0:
        found.append("killed by signal %d" % -actual.status)
    elif actual.status == 99:
        found.append("status 99: the simulated camera gave up (a fixture "
                     "it refuses, or a log past the size limit)")
    elif actual.status not in (0, 1):
        found.append("status %d is neither 0 nor 1" % actual.status)
    if SANITIZER.search(actual.stderr):
        found.append("sanitizer report on stderr")
    elif actual.status == 0 and actual.stderr:
        found.append("status 0 with something on stderr")
    elif actual.stderr.count(b"\n") > 1 or \
            (actual.stderr and not actual.stderr.endswith(b"\n")):
        found.append("stderr is not one whole line")
    return found


def result(line):
    """A log line's RESULT: "0", or the errno's name (or number)."""
    words = line.split(" -> ", 1)[1].split()
    return words[0] if words else ""


def request(line):
    """A log line without its result: the request and what it was sent."""
    return line.split(" -> ", 1)[0]


def error_number(name):
    """The errno a log RESULT names."""
    if name.isdigit():
        return int(name)
    return getattr(errno, name, None)


def field(line, name):
    """The number after "name=" in a log line, or None."""
    m = re.search(r"\b%s=(0x[0-9a-f]+|-?\d+)" % name, line)
    return int(m.group(1), 0) if m else None


def failure_problems(actual):
    """A run that failed at a request said so in one line that ends in the
    C library's text for the request's error, and asked nothing after it.
    A line after a request that went well (a walk that does not climb)
    names a request and the id that the last of its kind asked for. EINVAL
    from VIDIOC_QUERYCTRL, a control the camera lacks, is no failure."""
    if not actual.stderr or actual.status != 1 or not actual.log:
        return []
    last = actual.log[-1]
    error = error_number(result(last))
    line = actual.stderr.decode("latin-1")
    name = last.split()[0]
    if name == "VIDIOC_QUERYCTRL" and error == errno.EINVAL:
        return ["stderr %r after a query of a control the camera lacks, "
                "which is no failure" % line]
    if error:
        if not line.endswith(": %s\n" % os.strerror(error)):
            return ["stderr %r does not end with the error of the last "
                    "request %r" % (line, last)]
        if name in CONTROL_REQUESTS and not line.startswith(name + ": "):
            return ["stderr %r does not name the failed request %r"
                    % (line, last)]
        return []
    named = [l for l in actual.log if line.startswith(l.split()[0] + ": ")]
    id = field(named[-1], "id") if named else None
    if id is None or "0x%08x" % id not in line:
        return ["stderr %r after a request that went well (%r) does not "
                "name a request of the run and the id it asked for"
                % (line, last)]
    return []


def write_problems(actual, may_write):
    """Only what the command line asks for writes: may_write holds the
    writes allowed (VIDIOC_S_CROP, VIDIOC_S_CTRL), each at most once, and
    a control is written only right after it was asked about."""
    found = []
    for kind in WRITES:
        lines = [l for l in actual.log if l.startswith(kind)]
        if lines and kind not in may_write:
            found.append("a write the command line did not ask for: " +
                         lines[0])
        if len(lines) > 1:
            found.append("%d %s requests in one run" % (len(lines), kind))
    for n, line in enumerate(actual.log):
        if line.startswith(("VIDIOC_S_CTRL", "VIDIOC_G_CTRL")):
            before = actual.log[n - 1] if n else ""
            if not before.startswith("VIDIOC_QUERYCTRL") or \
                    result(before) != "0" or \
                    (line.startswith("VIDIOC_S_CTRL") and
                     field(before, "id") != field(line, "id")):
                found.append("%r without a query of it that went well just "
                             "before" % line)
    return found


def prefix_problems(failing, whole):
    """A run that failed printed a beginning of what the same run prints
    without the failure, and sent the same requests up to the failed one."""
    found = []
    if not whole.stdout.startswith(failing.stdout):
        found.append("stdout is not a beginning of the run's without the "
                     "failure")
        found += diff("stdout", whole.stdout, failing.stdout)
    n = len(failing.log)
    if failing.log[:n - 1] != whole.log[:n - 1] or n > len(whole.log) or \
            request(failing.log[-1]) != request(whole.log[n - 1]):
        found.append("the requests up to the failed one differ from the "
                     "run's without the failure")
        found += diff("request log", "\n".join(whole.log).encode(),
                      "\n".join(failing.log).encode())
    return found


def composition_problems(whole, parts):
    """A run of several actions does what runs of each of them alone do,
    one after the other in the fixed order, up to the first that fails:
    its output, its requests (one open), its status and standard error."""
    out, log, status, err = b"", parts[0].log[:1], 0, b""
    for part in parts:
        out += part.stdout
        log += part.log[1:]
        if part.status != 0:
            status, err = part.status, part.stderr
            break
    found = []
    if (whole.status, whole.stderr) != (status, err):
        found.append("status %s and stderr %r, the actions alone give %s "
                     "and %r" % (whole.status, whole.stderr, status, err))
    if whole.stdout != out:
        found += diff("stdout (against the actions alone)", out,
                      whole.stdout)
    if whole.log != log:
        found += diff("request log (against the actions alone)",
                      "\n".join(log).encode(), "\n".join(whole.log).encode())
    return found


def confirmation_problems(actual):
    """A write that went well is confirmed with the value sent, not what
    the camera made of it: the last line ends with it."""
    for line in actual.log:
        if line.startswith("VIDIOC_S_CTRL") and result(line) == "0":
            value = field(line, "value")
            if not actual.stdout.endswith(b" %d\n" % value):
                return ["the write of %d is not confirmed with it: %r"
                        % (value, actual.stdout[-80:])]
    return []


def option_words(args):
    """The words getopt may read as options: those that start with "-" and
    are more than "-" (a "--" may be an option's argument, so the words
    after one count too; an option's argument may be one of them)."""
    return [word for word in args if word.startswith(b"-") and
            len(word) > 1 and not word.startswith(b"--")]


def diff(what, expected, actual):
    """The first differing line of two outputs, with a little context."""
    exp = expected.split(b"\n")
    act = actual.split(b"\n")
    k = 0
    while k < min(len(exp), len(act)) and exp[k] == act[k]:
        k += 1
    out = ["  %s differs from line %d (of %d expected, %d got):"
           % (what, k + 1, len(exp), len(act))]
    for n in range(max(0, k - 2), min(max(len(exp), len(act)), k + 3)):
        e = exp[n] if n < len(exp) else None
        a = act[n] if n < len(act) else None
        if e == a:
            out.append("      %r" % e)
        else:
            if e is not None:
                out.append("    - %r" % e)
            if a is not None:
                out.append("    + %r" % a)
    return out


def reproducer(args, fixture_text=None, fixture_note=None):
    """How to run it again: the arguments and the fixture (or a note of
    what it is)."""
    lines = ["  args: %s" % " ".join(shlex.quote(os.fsdecode(a))
                                      for a in args)]
    if fixture_note:
        lines.append("  fixture: " + fixture_note)
    else:
        lines.append("  fixture:")
        lines += ["    " + line for line in fixture_text.splitlines()]
    return lines


class Tally:
    """Counts and the first few failures of a sweep."""

    def __init__(self, name, show):
        self.name = name
        self.show = show
        self.tried = 0
        self.passed = 0
        self.failures = []
        self.start = time.monotonic()

    def add(self, title, problems, how):
        """One check; how is the reproducer's lines."""
        self.tried += 1
        if not problems:
            self.passed += 1
            return
        self.failures.append(title)
        if len(self.failures) <= self.show:
            print("FAIL %s" % title)
            print("\n".join(how))
            print("\n".join("  " + p for p in problems))

    def finish(self, what):
        seconds = time.monotonic() - self.start
        print("%s: %d %s tried, %d passed, %d failed (%.1f s)"
              % (self.name, self.tried, what, self.passed,
                 self.tried - self.passed, seconds))
        if len(self.failures) > self.show:
            print("(%d more failures not shown:)" % (len(self.failures) -
                                                     self.show))
            for title in self.failures[self.show:self.show + 20]:
                print("  " + title)
        return 0 if self.tried and self.passed == self.tried else 1
