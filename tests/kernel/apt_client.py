# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Debian's packages for the kernel test, through apt's own clients.

Everything a machine is made of comes from Debian's archive as .deb files
fetched with "apt-get download" into CACHE/debs (cached_deb), found there
by name on later runs, and unpacked with dpkg-deb (extract): nothing is
installed on this machine. Debian 12's packages come through this
machine's own apt sources; another suite's (Debian 13's kernels, "trixie")
through package lists of the test's own in CACHE/apt-SUITE, for the
architectures of that suite's kernels (machines.py), brought up to date
once a day (apt_suite), the machine's apt configuration left as it is.
The functions take apt's options for a suite as SUITE: () for this
machine's sources.

apt can fail for a moment while the machine's package lists change under
it (another run's apt-get update): a command is tried again after the
pauses of APT_RETRY_PAUSES before it counts. What apt cannot give raises
cache.Unavailable: the test is skipped, saying what to install or update.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

import machines
from cache import Unavailable, log, newest, once

# Seconds between the tries of an apt command; None after the last.
APT_RETRY_PAUSES = (5, 20, None)
# Where the packages of another suite come from.
DEBIAN_MIRROR = "http://deb.debian.org/debian"
DEBIAN_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def apt(args, cwd=None, suite=()):
    """Runs apt-get or apt-cache with ARGS, on the package lists of SUITE
    (apt's options from apt_suite; none: this machine's own). apt can fail
    for a moment while the machine's package lists change under it (an
    apt-get update after a new architecture): a failure is tried again
    before it counts. A package apt does not know is no failure of
    "apt-cache policy", which is asked first."""
    args = args[:1] + list(suite) + args[1:]
    for pause in APT_RETRY_PAUSES:
        r = subprocess.run(args, cwd=cwd, capture_output=True, text=True,
                           check=False)
        if r.returncode == 0 or pause is None:
            return r
        log("kernel: %s failed, again in %d s: %s" %
            (" ".join(args), pause, (r.stderr or r.stdout).strip()))
        time.sleep(pause)


def apt_suite(cache, suite):
    """apt's options for the packages of Debian's SUITE, in package lists of
    the test's own in CACHE/apt-SUITE, brought up to date once a day; none
    for None, this machine's own sources. The machine's apt configuration
    is left as it is."""
    if suite is None:
        return ()
    top = os.path.join(cache, "apt-" + suite)
    lists = os.path.join(top, "lists")
    host = subprocess.run(["dpkg", "--print-architecture"],
                          capture_output=True, text=True).stdout.strip()
    arches = [host] + machines.suite_architectures(suite)
    opts = []
    for option, value in [
            ("Dir::Etc::sourcelist", os.path.join(top, "sources.list")),
            ("Dir::Etc::sourceparts", os.path.join(top, "sources.list.d")),
            ("Dir::State::Lists", lists),
            ("Dir::State::status", os.path.join(top, "status")),
            ("Dir::Cache", os.path.join(top, "cache")),
            # the suite's kernels' and, for their build tools, this
            # machine's
            ("APT::Architecture", host)] + \
            [("APT::Architectures::", a) for a in arches]:
        opts += ["-o", "%s=%s" % (option, value)]

    # "updated" names the architectures of the lists, as of when
    done = os.path.join(top, "updated")

    def fresh():
        try:
            with open(done) as f:
                same = f.read().split() == arches
            return same and time.time() - os.path.getmtime(done) < 86400 \
                and top
        except OSError:
            return None

    def update():
        for d in ("sources.list.d", "lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(top, d), exist_ok=True)
        with open(os.path.join(top, "sources.list"), "w") as f:
            f.write("deb [signed-by=%s] %s %s main\n" %
                    (DEBIAN_KEYRING, DEBIAN_MIRROR, suite))
        open(os.path.join(top, "status"), "a").close()
        log("kernel: apt-get update for Debian's %s" % suite)
        r = apt(["apt-get", "update", "-q"], suite=opts)
        if r.returncode != 0:
            raise Unavailable("apt-get update for %s failed: %s" %
                              (suite, (r.stderr or r.stdout).strip()))
        with open(done, "w") as f:
            f.write(" ".join(arches) + "\n")
        return top

    os.makedirs(cache, exist_ok=True)
    once(cache, "apt-" + suite, fresh, update)
    return opts


def apt_candidate(pkg, suite=()):
    """The version apt would fetch for PKG, or None."""
    try:
        out = apt(["apt-cache", "policy", pkg], suite=suite).stdout
    except OSError:
        return None
    m = re.search(r"Candidate:\s*(\S+)", out)
    if not m or m.group(1) == "(none)":
        return None
    return m.group(1)


def apt_download(pkg, dest, suite=()):
    """Fetches PKG's .deb into DEST and returns its path. The download goes
    to a folder of its own first, so that runs side by side never see a
    half-written package."""
    tmp = tempfile.mkdtemp(prefix="download-", dir=dest)
    try:
        r = apt(["apt-get", "download", "-q", pkg], cwd=tmp, suite=suite)
        debs = [n for n in os.listdir(tmp) if n.endswith(".deb")]
        if r.returncode != 0 or len(debs) != 1:
            raise Unavailable("apt-get download %s failed: %s" %
                              (pkg, (r.stderr or r.stdout).strip()))
        path = os.path.join(dest, debs[0])
        os.replace(os.path.join(tmp, debs[0]), path)
        return path
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def kernel_package(flavour, arch, series, suite=()):
    """The versioned image package that Debian's metapackage for kernel
    FLAVOUR of ARCH points at, of the kernel SERIES ("6.1")."""
    meta = "linux-image-%s:%s" % (flavour, arch)
    if not apt_candidate(meta, suite):
        raise Unavailable(
            "apt knows no %s (run: dpkg --add-architecture %s && "
            "apt-get update)" % (meta, arch))
    out = apt(["apt-cache", "depends", meta], suite=suite).stdout
    m = re.search(r"Depends:\s*(linux-image-%s\.\S+-%s)(:%s)?" %
                  (re.escape(series), flavour, arch), out)
    if not m:
        raise Unavailable("cannot tell which %s kernel %s depends on" %
                          (series, meta))
    return m.group(1) + ":" + arch


def cached_deb(cache, name, patterns, pkgs, why, suite=None):
    """The newest .deb matching the first of PATTERNS that any matches in
    CACHE/debs, else the first of PKGS (or of what PKGS(apt's options)
    returns) that apt knows in Debian's SUITE (None: this machine's
    sources), downloaded there once (the lock "fetch-NAME")."""
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)

    def fetch():
        opts = apt_suite(cache, suite)
        names = pkgs(opts) if callable(pkgs) else pkgs
        for pkg in names:
            if apt_candidate(pkg, opts):
                log("kernel: downloading %s" % pkg)
                return apt_download(pkg, debs, opts)
        raise Unavailable("apt knows no %s (%s)" % (" or ".join(names), why))

    return once(cache, "fetch-" + name,
                lambda: newest(os.path.join(debs, p) for p in patterns),
                fetch)


def busybox_deb(cache, arches):
    """Debian's static busybox for the first of ARCHES apt has."""
    return cached_deb(cache, "busybox-" + "-".join(arches),
                      ["busybox-static_*_%s.deb" % a for a in arches],
                      ["busybox-static:%s" % a for a in arches],
                      "add the %s architecture and run apt-get update" %
                      " or ".join(arches))


def extract(deb, dest):
    """Unpacks the .deb DEB into DEST, installing nothing."""
    subprocess.run(["dpkg-deb", "-x", deb, dest], check=True)


def untar_source(deb, package, tar_args, stdout=None):
    """Runs "tar -x TAR_ARGS..." on the tree of Debian's kernel source
    package PACKAGE ("linux-source-6.1"), straight from its .deb DEB, which
    holds the tree as one tarball, ./usr/src/PACKAGE.tar.xz, never written
    out itself. Standard output goes to STDOUT (a file); returns the
    finished process, its standard error as text."""
    script = ("set -o pipefail; deb=$1; shift; dpkg-deb --fsys-tarfile "
              "\"$deb\" | tar -x -O ./usr/src/%s.tar.xz | xz -d | "
              "tar -x \"$@\"" % package)
    return subprocess.run(["bash", "-c", script, "sh", deb] + list(tar_args),
                          stdout=stdout, stderr=subprocess.PIPE, text=True)
