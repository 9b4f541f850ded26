# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The kernel test's cache folder, and what cannot be had here.

Everything the machines are made of (Debian's packages, the ARM926
kernel, the dummy_hcd modules, each machine's folder with its initrd) is
kept in one cache folder (CAMCTL_KERNEL_CACHE), so that a second run
downloads and builds nothing. Runs side by side share it: once() makes a
thing under an exclusive lock on CACHE/NAME.lock and the runs that waited
take what the first one made; a thing is made in a scratch folder of the
cache and renamed into place, so no run sees it half made. A newer
version of a thing removes the older ones (replace_older).

Unavailable is raised by whatever the test needs and this machine lacks
(qemu, a cross compiler, a package apt does not know): the test then
ends with SKIP, the status ctest is told means "skipped", saying why.
"""

import fcntl
import glob
import os
import shutil
import sys

SKIP = 77  # the status ctest is told means "skipped"


class Unavailable(Exception):
    """Something the machine needs cannot be had here: the test is skipped."""


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def newest(patterns):
    """The last in sorted order of the paths matching the first of PATTERNS
    that any matches, or None."""
    for pattern in patterns:
        have = sorted(glob.glob(pattern))
        if have:
            return have[-1]
    return None


def once(cache, name, find, make):
    """What FIND() finds, else what MAKE() makes while holding an exclusive
    lock on CACHE/NAME.lock: runs side by side make a thing once, the later
    ones wait for the first and take what it made."""
    have = find()
    if have:
        return have
    with open(os.path.join(cache, name + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        # Another run may have made it while this one waited.
        return find() or make()


def replace_older(cache, pattern, keep):
    """Removes what matches PATTERN in CACHE, folders and files, but
    KEEP."""
    for old in glob.glob(os.path.join(cache, pattern)):
        if old == keep:
            continue
        if os.path.isdir(old):
            shutil.rmtree(old, ignore_errors=True)
        else:
            os.remove(old)
