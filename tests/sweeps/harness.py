# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs camctl many times against the simulated camera and compares each run
with the model; shared by the three sweeps.

A run is started exactly as the case runner starts it (tests/run_cases.py):
the tool, the preload library in its environment, or both handed to an
emulator command. Runs go through a thread pool, each in a directory of its
own.
"""

import argparse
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

import tool_model  # noqa: E402

SENSOR_FIXTURE = os.path.join(os.path.dirname(HERE), "fixtures", "sensor.fix")
SANITIZER = re.compile(rb"Sanitizer|runtime error:")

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
    parser.add_argument("--tool", required=True, help="the camctl binary")
    parser.add_argument("--preload", required=True,
                        help="the simulated camera library")
    parser.add_argument("--emulator", default="",
                        help="command that runs the tool, e.g. qemu-arm ...")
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


class Actual:
    def __init__(self, status, stdout, stderr, log):
        # int, negative for a signal; None: timed out; "skipped": not run
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.log = log


class Harness:
    def __init__(self, opts):
        # A sanitized tool must accept the preload library in front of it.
        os.environ.setdefault("ASAN_OPTIONS",
                              "verify_asan_link_order=0:detect_leaks=1")
        self.runner = run_cases.Runner(os.path.abspath(opts.tool),
                                       os.path.abspath(opts.preload),
                                       opts.emulator)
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

    def run(self, args, fixture_text):
        """One run of the tool with args (bytes) on a camera described by
        fixture_text."""
        if self.hangs >= MAX_HANGS:
            return Actual("skipped", b"", b"", [])
        tmp = tempfile.mkdtemp(dir=self.root)
        try:
            fixture = os.path.join(tmp, "device.fix")
            with open(fixture, "w", encoding="latin-1") as f:
                f.write(fixture_text)
            log = os.path.join(tmp, "requests.log")
            camsim = {"CAMSIM_FIXTURE": fixture, "CAMSIM_LOG": log}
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
            return Actual(status, out, err, lines)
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


def compare(expected, actual, args, argv0):
    """What is wrong with a run: a list of lines, empty when all is right."""
    found = []
    if actual.status == "skipped":
        return ["not run: %d runs before it did not end" % MAX_HANGS]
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
    if actual.status != expected.status:
        found.append("status: expected %d, got %s"
                     % (expected.status, actual.status))
    if expected.usage and actual.log:
        found.append("usage text printed but the device was opened")
    writes = tool_model.allowed_writes(args)
    for line in actual.log:
        if line.startswith(("VIDIOC_S_CROP", "VIDIOC_S_CTRL")) and \
                line.rsplit(" -> ", 1)[0] not in writes:
            found.append("a write the command line did not ask for: " + line)
    if bytes(expected.stdout) != actual.stdout:
        found += diff("stdout", bytes(expected.stdout), actual.stdout)
    if not stderr_matches(expected, actual.stderr, argv0):
        found += diff("stderr", bytes(expected.stderr), actual.stderr)
        if expected.diagnostic:
            found.append("  (expected getopt's complaint: %r)"
                         % (expected.diagnostic,))
    if expected.log != actual.log:
        found += diff("request log", "\n".join(expected.log).encode(),
                      "\n".join(actual.log).encode())
    return found


def stderr_matches(expected, stderr, argv0):
    if not expected.diagnostic:
        return bytes(expected.stderr) == stderr
    patterns = tool_model.diagnostic_patterns(argv0, expected.diagnostic)
    return any(re.fullmatch(p, stderr) for p in patterns)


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
