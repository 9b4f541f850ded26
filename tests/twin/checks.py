# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""What the twin's test scripts share: their command line, the environment
their commands run in, a check that prints its verdict and keeps the
failures, and the ending that counts them."""

import argparse
import os

FAILED = []


def arguments(doc, paths, others=(), flags=()):
    """The script's --NAME options, all required: PATHS made absolute,
    OTHERS as given; FLAGS are options without a value, off by default."""
    ap = argparse.ArgumentParser(description=doc.split("\n")[0])
    for name in paths + others:
        ap.add_argument("--" + name, required=True)
    for name in flags:
        ap.add_argument("--" + name, action="store_true")
    a = ap.parse_args()
    for name in paths:
        name = name.replace("-", "_")
        setattr(a, name, os.path.abspath(getattr(a, name)))
    return a


def environment(*dirs, path=None):
    """This process's environment without a simulated camera of its own,
    DIRS in front of PATH (or of the given PATH) and the C locale."""
    e = {k: v for k, v in os.environ.items()
         if not k.startswith("CAMSIM_") and k != "LD_PRELOAD"}
    path = path or e.get("PATH", "/usr/bin:/bin")
    e["PATH"] = os.pathsep.join(dirs + (path,))
    e["LC_ALL"] = "C"
    return e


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
