#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Puts each hand-made fault of camctl in a copy of the tree and runs the
host tests on it: every fault must make some test fail.

    python3 tests/mutants/run_mutants.py [--workers N] [--only ID,...]
        [--table FILE] [MUTANTS]

MUTANTS defaults to product.mutants beside this script (format at its top).
Each worker has a copy of the tree (the files git tracks, and those it does
not ignore, as they are now) with a build tree of the host preset in it;
for each fault it changes the one file, builds and runs ctest without the
kernel label and the layout and licence checks, then puts the file back.
The unchanged tree must pass first. The table it prints gives, for each
fault, whether the tests killed it and which tests failed (with the first
failing case of the first of them). A fault that does not build is shown as
such and counts as a fault of this list, not of the tests. Exit status 0
when every fault was killed. It takes minutes: it is no ctest test.
"""

import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
TEST_TIMEOUT = 240  # seconds a single ctest test may take on a fault
# The layout and licence checks judge how a change is written, not what the
# tool does: a fault written by hand would fail them for that alone.
LAYOUT_TESTS = r"^(format|licence)\."


class Mutant:
    def __init__(self, ident, what, where):
        self.id = ident
        self.what = what
        self.where = where
        self.file = None
        self.find = []
        self.replace = []


def parse(path):
    mutants = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, text in enumerate(lines, 1):
        where = "%s:%d" % (os.path.basename(path), n)
        if not text.strip() or text.startswith("#"):
            continue
        if text.startswith("=== "):
            ident, _, what = text[4:].partition(" ")
            mutants.append(Mutant(ident, what.strip(), where))
        elif not mutants:
            sys.exit("%s: text before the first mutant" % where)
        elif text.startswith("file: "):
            mutants[-1].file = text[6:].strip()
        elif text[0] in "-+" and text[1:2] in ("", " "):
            block = mutants[-1].find if text[0] == "-" else mutants[-1].replace
            block.append(text[2:])
        else:
            sys.exit("%s: unknown line %r" % (where, text))
    seen = set()
    for m in mutants:
        if not m.file or not m.find or m.id in seen:
            sys.exit("%s: needs a file, lines to find and an id of its own"
                     % m.where)
        seen.add(m.id)
    return mutants


def apply(mutant, text):
    """The file's text with the fault in it, or None if the lines to find
    are not there exactly once."""
    lines = text.split("\n")
    want = [l.strip() for l in mutant.find]
    starts = [i for i in range(len(lines) - len(want) + 1)
              if [l.strip() for l in lines[i:i + len(want)]] == want]
    if len(starts) != 1:
        return None
    i = starts[0]
    first = lines[i]
    indent = first[:len(first) - len(first.lstrip())]
    new = [indent + l if l else "" for l in mutant.replace]
    return "\n".join(lines[:i] + new + lines[i + len(want):])


def tree_files(top):
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others",
                          "--exclude-standard"], cwd=top, check=True,
                         stdout=subprocess.PIPE).stdout
    return [os.fsdecode(p) for p in out.split(b"\0") if p]


def copy_tree(top, dest):
    """The tree as it is now, as a git repository of its own: the tests
    that ask git which files there are (layout, licences) need one."""
    for rel in tree_files(top):
        src = os.path.join(top, rel)
        if not os.path.isfile(src):
            continue  # deleted in the working tree
        os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
        shutil.copy2(src, os.path.join(dest, rel))
    env = dict(os.environ, GIT_AUTHOR_NAME="mutants",
               GIT_AUTHOR_EMAIL="mutants@camctl.invalid",
               GIT_COMMITTER_NAME="mutants",
               GIT_COMMITTER_EMAIL="mutants@camctl.invalid")
    for cmd in (["git", "init", "-q"], ["git", "add", "-A"],
                ["git", "commit", "-q", "-m", "tree under test"]):
        subprocess.run(cmd, cwd=dest, env=env, check=True,
                       stdout=subprocess.DEVNULL)


def run(cmd, cwd, log):
    with open(log, "ab") as f:
        f.write(("$ %s\n" % " ".join(cmd)).encode())
        f.flush()
        return subprocess.run(cmd, cwd=cwd, stdout=f,
                              stderr=subprocess.STDOUT).returncode


def failed_tests(junit):
    """(test, first FAIL line of its output) for each failed test."""
    try:
        root = ET.parse(junit).getroot()
    except (ET.ParseError, OSError):
        return [("ctest (no report)", "")]
    found = []
    for case in root.iter("testcase"):
        if case.get("status") in ("run", "disabled", "notrun") and \
                case.find("failure") is None:
            continue
        out = case.findtext("system-out") or ""
        first = next((l for l in out.split("\n")
                      if l.startswith(("FAIL", "ERROR"))), "")
        if not first:
            first = next((l for l in out.split("\n") if l.strip()), "")
        found.append((case.get("name"), first.strip()))
    return found


class Worker:
    def __init__(self, root, n, jobs):
        self.dir = os.path.join(root, "w%d" % n)
        self.jobs = jobs
        self.log = os.path.join(root, "w%d.log" % n)
        copy_tree(TOP, self.dir)
        self.build = os.path.join(self.dir, "build", "host")
        self.ready = run(["cmake", "--preset", "host"], self.dir,
                         self.log) == 0

    def build_and_test(self):
        """The failed tests, or None when the tree does not build."""
        if run(["cmake", "--build", self.build, "-j", str(self.jobs)],
               self.dir, self.log) != 0:
            return None
        junit = os.path.join(self.build, "mutant.xml")
        if os.path.exists(junit):
            os.remove(junit)
        run(["ctest", "--test-dir", self.build, "-LE", "kernel",
             "-E", LAYOUT_TESTS, "-j", str(self.jobs),
             "--timeout", str(TEST_TIMEOUT), "--output-junit", junit],
            self.dir, self.log)
        return failed_tests(junit)

    def test(self, mutant):
        path = os.path.join(self.dir, mutant.file)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        changed = apply(mutant, original)
        if changed is None:
            return "not applied", [], 0
        start = time.monotonic()
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(changed)
            failures = self.build_and_test()
            if failures is None:
                return "does not build", [], time.monotonic() - start
            verdict = "killed" if failures else "SURVIVED"
            return verdict, failures, time.monotonic() - start
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)


def table(mutants, results):
    lines = ["| mutant | what it breaks | result | killed by |",
             "|---|---|---|---|"]
    for m in mutants:
        verdict, failures, _ = results[m.id]
        names = ", ".join(name for name, _ in failures) or "-"
        if failures and failures[0][1]:
            names += " (%s)" % failures[0][1].replace("|", "/")[:110]
        lines.append("| %s | %s | %s | %s |" % (m.id, m.what, verdict,
                                                 names))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mutants", nargs="?",
                        default=os.path.join(HERE, "product.mutants"))
    parser.add_argument("--workers", type=int, default=3,
                        help="faults tried at a time, each in its own tree")
    parser.add_argument("--jobs", type=int, default=4,
                        help="build and ctest jobs of each worker")
    parser.add_argument("--only", default="",
                        help="comma-separated ids to try")
    parser.add_argument("--table", help="also write the table to FILE")
    parser.add_argument("--keep", action="store_true",
                        help="keep the scratch trees and their logs")
    opts = parser.parse_args()

    mutants = parse(opts.mutants)
    if opts.only:
        wanted = set(opts.only.split(","))
        mutants = [m for m in mutants if m.id in wanted]
    for m in mutants:
        with open(os.path.join(TOP, m.file), encoding="utf-8") as f:
            if apply(m, f.read()) is None:
                sys.exit("%s: %s: the lines to find are not in %s once"
                         % (m.where, m.id, m.file))

    root = tempfile.mkdtemp(prefix="camctl-mutants-")
    print("%d mutants, %d workers, scratch trees in %s"
          % (len(mutants), opts.workers, root), flush=True)
    start = time.monotonic()
    todo = queue.Queue()
    for m in mutants:
        todo.put(m)
    results = {}
    lock = threading.Lock()

    def work(n):
        worker = Worker(root, n, opts.jobs)
        if not worker.ready:
            print("worker %d: cmake --preset host failed, see %s"
                  % (n, worker.log), flush=True)
            return
        # The tree as it is must pass, or every fault would look killed.
        failures = worker.build_and_test()
        if failures != []:
            print("worker %d: the unchanged tree fails (%s), see %s"
                  % (n, ", ".join(f[0] for f in failures or [("build",)]),
                     worker.log), flush=True)
            return
        while True:
            try:
                m = todo.get_nowait()
            except queue.Empty:
                return
            result = worker.test(m)
            with lock:
                results[m.id] = result
                print("%-26s %-14s %5.1f s  %s" % (
                    m.id, result[0], result[2],
                    ", ".join(name for name, _ in result[1])), flush=True)

    threads = [threading.Thread(target=work, args=(n,))
               for n in range(max(1, opts.workers))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for m in mutants:
        results.setdefault(m.id, ("not run", [], 0))
    text = table(mutants, results)
    killed = sum(results[m.id][0] == "killed" for m in mutants)
    summary = "%d of %d mutants killed (%.0f s)" % (
        killed, len(mutants), time.monotonic() - start)
    print()
    print(text)
    print(summary)
    if opts.table:
        with open(opts.table, "w", encoding="utf-8") as f:
            f.write(text + "\n\n" + summary + "\n")
    if opts.keep:
        print("kept: " + root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 0 if killed == len(mutants) else 1


if __name__ == "__main__":
    sys.exit(main())
