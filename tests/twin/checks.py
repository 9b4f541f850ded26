# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""What the twin's test scripts share: their command line, a check that
prints its verdict and keeps the failures, and the ending that counts
them."""

import argparse
import os

FAILED = []


def arguments(doc, paths, others=()):
    """The script's --NAME options, all required: PATHS made absolute,
    OTHERS as given."""
    ap = argparse.ArgumentParser(description=doc.split("\n")[0])
    for name in paths + others:
        ap.add_argument("--" + name, required=True)
    a = ap.parse_args()
    for name in paths:
        name = name.replace("-", "_")
        setattr(a, name, os.path.abspath(getattr(a, name)))
    return a


def check(name, got, want):
    if got == want:
        print("ok   " + name)
        return
    FAILED.append(name)
    print("FAIL %s\n     got:  %r\n     want: %r" % (name, got, want))


def verdict():
    """Prints how many checks failed; the script's exit status."""
    print("%d failed" % len(FAILED))
    return 1 if FAILED else 0
