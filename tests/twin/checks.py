# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""What the twin's test scripts share: a check that prints its verdict and
keeps the failures, and the ending that counts them."""

FAILED = []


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
