# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Debian's v4l2-ctl for the initrd of a kernel test machine (initramfs.py).

Users run v4l2-ctl beside camctl, so the guest carries Debian 12's
(v4l-utils, the version the PC runs under camctl-sim) for the machine's
processor: the program from the packages below, fetched with apt-get
download into the cache, and every library it needs, found by the
"NEEDED" entries of the ELF files. A library comes from those packages
or, for the C and C++ runtime, from the cross sysroot whose loader and C
library the machine carries already, so that one glibc serves every
program there. The program goes to /usr/bin/v4l2-ctl, its libraries to
/lib/TRIPLET, where the loader looks first.
"""

import os
import re
import shutil
import subprocess
import tempfile

import machines
from apt_client import cached_deb, extract
from cache import Unavailable, once, replace_older

# v4l2-ctl's package and the ones with the libraries it needs beyond the C
# and C++ runtime.
PACKAGES = ("v4l-utils", "libv4l-0", "libv4lconvert0", "libjpeg62-turbo")
PROGRAM = "usr/bin/v4l2-ctl"
GUEST_PROGRAM = "usr/bin/v4l2-ctl"


def needed(readelf, path):
    """The sonames the ELF file PATH names as NEEDED."""
    r = subprocess.run([readelf, "-d", "-W", path], capture_output=True,
                       text=True, env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        raise RuntimeError("readelf -d %s failed: %s" % (path, r.stderr))
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", r.stdout)


def unpacked(cache, arch):
    """The packages of PACKAGES for ARCH unpacked, once, into a folder of
    the cache; returns it."""
    debs = [cached_deb(
        cache, "%s-%s" % (p, arch), ["%s_*_%s.deb" % (p, arch)],
        ["%s:%s" % (p, arch)],
        "add the %s architecture and run apt-get update" % arch)
        for p in PACKAGES]
    key = "-".join(os.path.basename(d).split("_")[1] for d in debs)
    out = os.path.join(cache, "v4l2-ctl-%s-%s" % (arch, key))

    def unpack():
        work = tempfile.mkdtemp(prefix="unpack-", dir=cache)
        for deb in debs:
            extract(deb, work)
        os.rename(work, out)
        replace_older(cache, "v4l2-ctl-%s-*" % arch, out)
        return out

    return once(cache, "v4l2-ctl-" + arch,
                        lambda: out if os.path.isdir(out) else None, unpack)


def guest_files(cache, libc, readelf="readelf"):
    """(guest path, host file) of v4l2-ctl and the libraries it needs for
    the C library LIBC (machines.ARMEL...), but the loader and libc.so.6,
    which the machine carries. Raises cache.Unavailable when its packages
    or a library cannot be had here."""
    arch, triplet, loader = libc
    sysroot = machines.sysroot(libc)
    missing = machines.missing_sysroot(libc)
    if missing:
        raise Unavailable(missing)
    if not shutil.which(readelf):
        raise Unavailable("%s is not installed (binutils)" % readelf)
    top = unpacked(cache, arch)
    places = [os.path.join(top, "usr", "lib", triplet),
              os.path.join(top, "lib", triplet), sysroot]
    program = os.path.join(top, PROGRAM)
    files, todo, seen = [(GUEST_PROGRAM, program)], [program], set()
    while todo:
        for soname in needed(readelf, todo.pop()):
            if soname in seen or soname in ("libc.so.6", loader):
                continue
            seen.add(soname)
            hits = [os.path.join(p, soname) for p in places
                    if os.path.exists(os.path.join(p, soname))]
            if not hits:
                raise Unavailable(
                    "v4l2-ctl for %s needs %s, in none of %s" %
                    (arch, soname, ", ".join(places)))
            host = os.path.realpath(hits[0])
            files.append(("lib/%s/%s" % (triplet, soname), host))
            todo.append(host)
    return files
