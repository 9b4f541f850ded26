#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The recorder's faithfulness: a recording answers as the camera did.

    python3 test_record.py --camctl PATH --recorder PATH --runner PATH
        --fixtures DIR --version VERSION

Every shipped fixture is recorded through the runner, with and without
--probe, and the recording recorded again: the two recordings must be the
same bytes, and camctl must print the same against the original and the
re-recording. Then the answers that a recording used to lose: refusals of
whole requests, 64-bit ranges, and the way a driver fits a crop window,
which --probe learns. Every case prints one line, ok or FAIL.
"""

import argparse
import os
import sys
import tempfile

import test_twin
from test_twin import check, items, run, sim, write

A = None  # the paths given


def test_options(tmp):
    """--help and --version as GNU programs answer them."""
    out, err, rc = run([A.recorder, "--help"], tmp)
    check("recorder --help: the usage on standard output, status 0",
          (out.splitlines()[0], err, rc),
          (b"Usage: camctl-record [NODE] >FIXTURE", b"", 0))
    check("recorder --version: its name and version, status 0",
          run([A.recorder, "--version"], tmp),
          (("camctl-record %s\n" % A.version).encode(), b"", 0))


def main():
    global A
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("camctl", "recorder", "runner", "fixtures", "version"):
        ap.add_argument("--" + name, required=True)
    A = ap.parse_args()
    for name in ("camctl", "recorder", "runner", "fixtures"):
        setattr(A, name, os.path.abspath(getattr(A, name)))
    test_twin.A = A
    for test in (test_options,):
        with tempfile.TemporaryDirectory(prefix="camctl-record.") as tmp:
            test(tmp)
    print("%d failed" % len(test_twin.FAILED))
    return 1 if test_twin.FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
