#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""ARM Linux machines with the kernel's virtual video drivers.

Machines under qemu-system-arm and qemu-system-aarch64 with no network:

  armmp   Debian's armhf multiplatform kernel on the "virt" board with a
          Cortex-A15: a distribution's kernel, its media drivers loaded as
          modules. It runs armel and armhf programs.
  arm64   Debian's arm64 kernel on the same board with a Cortex-A53, the
          64-bit ARM core of many camera boards, its drivers loaded alike.
  armmp-6.12, arm64-6.12
          the same two with Debian 13's kernels, Linux 6.12, where the
          two above boot Debian 12's, Linux 6.1: DEBIAN_KERNELS names the
          kernels, one a line, and the suite each comes from.
  arm926  the board's own processor: the Versatile/PB model with an
          ARM926EJ-S (ARMv5TE), running a kernel built here from Debian's
          kernel source with arm926.config, every driver built in, vim2m
          beside vivid. A user access that is not aligned is fatal there
          (alignment mode 4: SIGBUS), as it is not on ARMv7.

On each, vivid's capture node with one TV input is /dev/video2 when the job
starts; each also has what the emulated USB webcam needs (usb_camera.py),
for the jobs that plug one in. A job runs there and hands back the files it left in /results.
Everything comes from Debian's archive and is kept in a cache folder, so a
second run downloads and builds nothing.

Results travel on a channel of their own as a gzipped tar stream, apart from
the serial console that kernel messages share (a virtio serial port on
armmp and arm64, the second UART on arm926): standard output, standard
error and the status of every command come back byte for byte.

    python3 machine.py --cache DIR [--machine NAME] [--put GUEST=HOST]...
                       [--qemu-arg ARG]... JOB.sh
    python3 machine.py --cache DIR --machine NAME --prepare
    python3 machine.py --list

The first runs JOB.sh (sourced by the guest's init, see GUEST_INIT) and
extracts the results into a temporary folder, whose path it prints; the
second only makes the machine ready (on arm926, builds its kernel), and
the third prints each machine's name with the presets it runs, for ctest.
Each --qemu-arg goes to qemu after the machine's own arguments (a -plugin,
for instance).
"""

import argparse
import fcntl
import glob
import gzip
import hashlib
import lzma
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

SKIP = 77  # the status ctest is told means "skipped"
HERE = os.path.dirname(os.path.abspath(__file__))

# The C libraries a machine can carry for dynamically linked programs, from
# Debian's cross sysroots: (Debian architecture, GNU triplet, loader). The
# loader goes to /lib and libc.so.6 to /lib/TRIPLET, where that loader looks
# first, so that the C libraries of two ABIs can sit side by side.
ARMEL = ("armel", "arm-linux-gnueabi", "ld-linux.so.3")
ARMHF = ("armhf", "arm-linux-gnueabihf", "ld-linux-armhf.so.3")
ARM64 = ("arm64", "aarch64-linux-gnu", "ld-linux-aarch64.so.1")

# The modules the machines that boot Debian's kernel (armmp, arm64) load at
# the start: the virtio transport and serial port that carry the results
# out, and vivid. Those they depend on are loaded before them (the
# "depends=" fields of the modules, read from the modules themselves: the
# packages of Debian 13 ship no modules.dep); one that is built in is not.
BOOT_MODULES = ["virtio_mmio", "virtio_console", "vivid"]
# vivid's capture node with a TV input, the one a run sees, then an S-Video
# and an HDMI input, for which Linux 6.12's vivid has "... Is Connected To"
# menus (input_types: two bits per input, TV 1, S-Video 2, HDMI 3).
VIVID_ARGS = "vid_cap_nr=2 num_inputs=3 input_types=0x39"

# Seconds between the tries of an apt command; None after the last.
APT_RETRY_PAUSES = (5, 20, None)

# The ARM926 kernel: Debian's source package, configured for the board.
KERNEL_SOURCE = "linux-source-6.1"
KERNEL_CONFIG = os.path.join(HERE, "arm926.config")
KERNEL_TARGETS = ("zImage", "versatile-pb.dtb")
BUILD_TOOLS = ("make", "gcc", "bc", "bison", "flex", "xz",
               "arm-linux-gnueabi-gcc")

# The guest's /init. The job is sourced with these helpers:
#   run ID CMD...     runs CMD, keeping its standard output, standard error
#                     and exit status in /results/ID.out, .err and .rc
#   reset_vivid       vivid's controls and crop window go back to their
#                     defaults (armmp and arm64 reload the module, arm926
#                     unbinds and binds the device), and /dev/video2 is
#                     vivid's again
#   use_driver NAME [INPUT]
#                     /dev/video2 becomes the node of the video device its
#                     driver names NAME in sysfs ("vim2m" on arm926), with
#                     its input INPUT selected (VIDIOC_S_INPUT, by v4l2-ctl)
# /proc/cpu/alignment is kept in /results/alignment, as it was just after
# the job.
GUEST_INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /results

# qemu runs with -no-reboot: a reboot ends it (arm926's board has no power
# switch that qemu models, but it can reset).
say() { echo "@@camctl-guest $*"; }
die() { say "failed: $*"; reboot -f; }

use_driver() {
	n=0
	while :; do
		for d in /sys/class/video4linux/*; do
			[ "$(cat $d/name 2>/dev/null)" = "$1" ] || continue
			rm -f /dev/video2
			mknod /dev/video2 c $(tr : ' ' <$d/dev) ||
				die "mknod /dev/video2 for $1"
			[ -z "$2" ] || v4l2-ctl -d /dev/video2 -i $2 >/dev/null ||
				die "input $2 of $1"
			return
		done
		n=$((n + 1))
		[ $n -le 500 ] || die "no video device named $1"
		usleep 10000
	done
}
run() {
	id=$1
	shift
	"$@" </dev/null >/results/$id.out 2>/results/$id.err
	echo $? >/results/$id.rc
}

$DRIVERS
use_driver vivid-000-vid-cap
say ready
$BEFORE_JOB
. /job/job.sh
[ -r /proc/cpu/alignment ] && cat /proc/cpu/alignment >/results/alignment
say job done

$RESULTS_PORT
[ -n "$port" ] || die "no results port"
tar -c -z -f - -C /results . >$port || die "sending results"
say sent
reboot -f
"""

DEBIAN_DRIVERS = r"""for m in $(cat /lib/modules/boot.load); do
	[ $m = vivid ] && continue
	insmod /lib/modules/$m.ko || die "insmod $m"
done
insmod /lib/modules/vivid.ko $VIVID_ARGS || die "insmod vivid"
reset_vivid() {
	rmmod vivid || die "rmmod vivid"
	insmod /lib/modules/vivid.ko $VIVID_ARGS || die "insmod vivid"
	use_driver vivid-000-vid-cap
}"""
DEBIAN_PORT = r"""port=
for p in /sys/class/virtio-ports/*; do
	[ "$(cat $p/name 2>/dev/null)" = results ] && port=/dev/${p##*/}
done"""

ARM926_DRIVERS = r"""reset_vivid() {
	v=/sys/bus/platform/drivers/vivid
	echo vivid.0 >$v/unbind || die "unbind vivid"
	echo vivid.0 >$v/bind || die "bind vivid"
	use_driver vivid-000-vid-cap
}"""
ARM926_BEFORE_JOB = r"""echo 4 >/proc/cpu/alignment || die "alignment mode 4" """
# Raw: no line discipline between the tar stream and the wire.
ARM926_PORT = r"""port=/dev/ttyAMA1
stty -F $port raw -echo || die "stty $port" """


class Unavailable(Exception):
    """Something the machine needs cannot be had here: the test is skipped."""


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# -- Packages --------------------------------------------------------------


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
    arches = [host] + sorted({DEBIAN_BOARDS[k[1]]["arch"]
                              for k in DEBIAN_KERNELS if k[3] == suite})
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
    """Removes what matches PATTERN in CACHE but KEEP."""
    for old in glob.glob(os.path.join(cache, pattern)):
        if old != keep:
            shutil.rmtree(old, ignore_errors=True)


# -- The ARM926 kernel -----------------------------------------------------


def config_options(text):
    """The options a configuration fragment sets: name -> value, with "n"
    for "# CONFIG_X is not set"."""
    opts = {}
    for line in text.splitlines():
        m = re.fullmatch(r"(CONFIG_\w+)=(.*)", line) or \
            re.fullmatch(r"# (CONFIG_\w+) is not set", line)
        if m:
            opts[m.group(1)] = m.group(2) if m.lastindex == 2 else "n"
    return opts


def build_arm926_kernel(cache):
    """zImage and versatile-pb.dtb, built from Debian's kernel source once
    per source version and configuration and kept in CACHE; the source
    package and the unpacked tree (some 1.5 GB) are removed afterwards.

    Returns the folder holding them."""
    with open(KERNEL_CONFIG, "rb") as f:
        fragment = f.read()
    import usb_camera
    config_key = hashlib.sha256(fragment + "\0".join(
        KERNEL_TARGETS + (usb_camera.SOURCE_CHANGE,)).encode()).hexdigest()[:12]
    # The version the kernel was built from is part of its folder's name:
    # a cached kernel needs no package lists, and pins that version until
    # the configuration changes or the cache is removed.
    pattern = os.path.join(cache, "kernel-arm926-*-" + config_key)

    def build():
        # A build that was cut off leaves its tree behind.
        for old in glob.glob(os.path.join(cache, "kernel-build-*")):
            shutil.rmtree(old, ignore_errors=True)
        missing = [t for t in BUILD_TOOLS if not shutil.which(t)]
        if missing:
            raise Unavailable("cannot build the ARM926 kernel without %s" %
                              ", ".join(missing))
        version = apt_candidate(KERNEL_SOURCE)
        if not version:
            raise Unavailable("apt knows no %s (run apt-get update)" %
                              KERNEL_SOURCE)
        out = os.path.join(cache, "kernel-arm926-%s-%s" % (version,
                                                           config_key))
        work = tempfile.mkdtemp(prefix="kernel-build-", dir=cache)
        try:
            build_kernel_in(work, version, fragment.decode(), out)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        replace_older(cache, "kernel-arm926-*", out)
        return out

    return once(cache, "kernel-arm926", lambda: newest([pattern]), build)


def build_kernel_in(work, version, fragment, out):
    jobs = len(os.sched_getaffinity(0))
    log("kernel: building %s %s for the ARM926 machine with %d jobs "
        "(minutes; once per version and configuration)" %
        (KERNEL_SOURCE, version, jobs))
    start = time.monotonic()
    deb = apt_download("%s=%s" % (KERNEL_SOURCE, version), work)
    # The package holds one tarball of the tree: unpack it straight from
    # the package, and drop the package before the build.
    unpack = ("dpkg-deb --fsys-tarfile \"$1\" | tar -x -O "
              "./usr/src/%s.tar.xz | xz -d | tar -x -C \"$2\"" %
              KERNEL_SOURCE)
    r = subprocess.run(["bash", "-c", "set -o pipefail; " + unpack, "sh",
                        deb, work], capture_output=True, text=True)
    os.remove(deb)
    src = os.path.join(work, KERNEL_SOURCE)
    if r.returncode != 0 or not os.path.isfile(os.path.join(src, "Makefile")):
        raise Unavailable("cannot unpack %s: %s" % (KERNEL_SOURCE,
                                                   r.stderr.strip()))
    import usb_camera
    usb_camera.patch_source(src)  # the emulated webcam's dummy_hcd
    obj = os.path.join(work, "obj")
    env = dict(os.environ, ARCH="arm", CROSS_COMPILE="arm-linux-gnueabi-",
               LC_ALL="C")
    buildlog = os.path.join(work, "build.log")

    def make(*targets):
        with open(buildlog, "a") as f:
            r = subprocess.run(["make", "-C", src, "O=" + obj,
                                "-j%d" % jobs] + list(targets), env=env,
                               stdout=f, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            with open(buildlog) as f:
                tail = f.read()[-3000:]
            raise Unavailable("the ARM926 kernel did not build (make %s):\n%s"
                              % (" ".join(targets), tail))

    make("versatile_defconfig")
    with open(os.path.join(obj, ".config"), "a") as f:
        f.write(fragment)
    make("olddefconfig")
    with open(os.path.join(obj, ".config")) as f:
        got = config_options(f.read())
    lost = ["%s=%s (got %s)" % (k, v, got.get(k, "n"))
            for k, v in config_options(fragment).items()
            if got.get(k, "n") != v]
    if lost:
        raise Unavailable("this kernel source does not take %s" %
                          ", ".join(lost))
    make(*KERNEL_TARGETS)
    stage = os.path.join(work, "stage")
    os.makedirs(stage)
    boot = os.path.join(obj, "arch", "arm", "boot")
    shutil.copy(os.path.join(boot, "zImage"), stage)
    dtb = glob.glob(os.path.join(boot, "dts", "**", "versatile-pb.dtb"),
                    recursive=True)
    shutil.copy(dtb[0], stage)
    shutil.copy(os.path.join(obj, ".config"), os.path.join(stage, "config"))
    seconds = time.monotonic() - start
    with open(os.path.join(stage, "kernel"), "w") as f:
        f.write("%s %s built for versatilepb\n" % (KERNEL_SOURCE, version))
    with open(os.path.join(stage, "build-time"), "w") as f:
        f.write("%.0f s with %d jobs\n" % (seconds, jobs))
    os.rename(stage, out)
    log("kernel: built in %.0f s with %d jobs" % (seconds, jobs))


# -- Initial RAM disk ------------------------------------------------------


def cpio(entries):
    """A "newc" cpio archive, the format the kernel unpacks, of ENTRIES:
    (path, bytes, mode) for a file and (path, None, 0o755) for a folder,
    the folders a file is in made too. cpio writes it from a scratch folder
    in sorted order, each folder before what it holds, with every time 0,
    every owner root and the inodes numbered from 0, so that the same
    entries give the same bytes. No /dev/console is written: every kernel
    here has one in the initramfs built into it (usr/default_cpio_list),
    which the archive given to it is unpacked on."""
    if not shutil.which("cpio"):
        raise Unavailable("cpio is not installed (apt-get install cpio)")
    with tempfile.TemporaryDirectory(prefix="camctl-cpio-") as tmp:
        for name, data, mode in entries:
            path = os.path.join(tmp, name)
            if data is None:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
        names = []
        for top, dirs, files in os.walk(tmp):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o755)
            names += [os.path.relpath(os.path.join(top, n), tmp)
                      for n in dirs + files]
        for name in names:
            os.utime(os.path.join(tmp, name), (0, 0))
        r = subprocess.run(["cpio", "--create", "--format=newc", "--quiet",
                            "--reproducible", "--owner=0:0"],
                           input="".join(n + "\n" for n in sorted(names))
                           .encode(), cwd=tmp, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("cpio failed: " + r.stderr.decode().strip())
    return r.stdout


def depends(data):
    """The modules a module's bytes DATA name in its "depends=" field."""
    m = re.search(rb"(?:^|\0)depends=([^\0]*)", data)
    return [d for d in m.group(1).decode().split(",") if d] if m else []


def load_order(names, read, loaded=()):
    """The modules NAMES and those they depend on, each after those it
    depends on, but for those already LOADED and the ones built in: [(name,
    bytes)]. READ(name) gives a module's bytes, None when it is built in."""
    order, seen = [], set(loaded)

    def visit(name):
        if name in seen:
            return
        seen.add(name)
        data = read(name)
        if data is None:
            return
        for dep in depends(data):
            visit(dep)
        order.append((name, data))

    for name in names:
        visit(name)
    return order


def read_module(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".xz"):
        data = lzma.decompress(data)
    return data


def sysroot(libc):
    return "/usr/%s/lib" % libc[1]


def carried_libraries(libcs):
    """(guest path, host file) of the loader and C library of each of LIBCS
    whose cross sysroot is installed here; a program that needs one of the
    others is skipped (run_kernel_test.py)."""
    files = []
    for libc in libcs:
        if os.path.isdir(sysroot(libc)):
            _, triplet, loader = libc
            files.append(("lib/" + loader,
                          os.path.join(sysroot(libc), loader)))
            files.append(("lib/%s/libc.so.6" % triplet,
                          os.path.join(sysroot(libc), "libc.so.6")))
    return files


def base_initrd(init, busybox, modules, libraries):
    """The initrd every job's archive is appended to: busybox, LIBRARIES
    (guest path, host file: loaders and C libraries, for dynamically linked
    programs), MODULES (file name in /lib/modules -> bytes) and INIT."""
    entries = [(d, None, 0o755) for d in ("dev", "proc", "sys", "tmp",
                                          "lib/modules", "job")]
    entries += [("bin/busybox", busybox, 0o755),
                ("init", init.encode(), 0o755)]
    for guest, host in libraries:
        with open(host, "rb") as f:
            entries.append((guest, f.read(), 0o755))
    entries += [("lib/modules/" + name, data, 0o644)
                for name, data in modules.items()]
    data = gzip.compress(cpio(entries), 6, mtime=0)
    # Zero bytes between archives are skipped by the kernel; the job's
    # archive is appended after these.
    return data + b"\0" * (-len(data) % 4)


def guest_init(drivers, before_job, port):
    init = GUEST_INIT.replace("$DRIVERS", drivers)
    init = init.replace("$BEFORE_JOB", before_job)
    init = init.replace("$RESULTS_PORT", port)
    return init.replace("$VIVID_ARGS", VIVID_ARGS)


def stage_machine(cache, m, init, ingredients, make):
    """CACHE/machine-NAME-KEY for machine M, made unless it is there: an
    initrd.gz with INIT, M's busybox, the C libraries it carries, Debian's
    v4l2-ctl for its processor (guest_v4l2ctl.py) and the files of /lib/modules (name -> bytes) that MAKE(work folder, stage
    folder) returns,
    beside what MAKE puts in the stage. KEY is a hash of INGREDIENTS (files),
    of those and of this file."""
    busybox = busybox_deb(cache, m.busybox)
    import guest_v4l2ctl
    libraries = carried_libraries(m.libcs) + \
        guest_v4l2ctl.guest_files(cache, m.tools_libc)
    key = hashlib.sha256()
    for path in [__file__, busybox] + list(ingredients) + \
            [host for _, host in libraries]:
        with open(path, "rb") as f:
            key.update(hashlib.sha256(f.read()).digest())
    out = os.path.join(cache, "machine-%s-%s" % (m.name, key.hexdigest()[:16]))
    if os.path.exists(os.path.join(out, "initrd.gz")):
        return out
    work = tempfile.mkdtemp(prefix="build-", dir=cache)
    try:
        stage = os.path.join(work, "machine")
        os.makedirs(stage)
        modules = make(work, stage)
        with open(os.path.join(stage, "initrd.gz"), "wb") as f:
            f.write(base_initrd(init, read_busybox(work, busybox), modules,
                                libraries))
        try:
            os.rename(stage, out)
        except OSError:
            if not os.path.exists(os.path.join(out, "initrd.gz")):
                raise  # not another run that finished first
        # of this machine alone: "arm64" is a prefix of "arm64-6.12"
        replace_older(cache, "machine-%s-%s" % (m.name, "[0-9a-f]" * 16),
                      out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return out


def extract(deb, dest):
    subprocess.run(["dpkg-deb", "-x", deb, dest], check=True)


def read_busybox(work, deb):
    x = os.path.join(work, "busybox")
    extract(deb, x)
    with open(os.path.join(x, "bin", "busybox"), "rb") as f:
        return f.read()


def prepare_debian_kernel(cache, m):
    """Debian's kernel image, and a base initrd with its modules."""
    flavour, arch, series, suite = m.kernel
    kernel_deb = cached_deb(
        cache, "kernel-%s-%s-%s" % (flavour, arch, series),
        ["linux-image-%s.*-%s_*_%s.deb" % (series, flavour, arch)],
        lambda opts: [kernel_package(flavour, arch, series, opts)], "",
        suite)

    def make(work, stage):
        x = os.path.join(work, "x")
        extract(kernel_deb, x)
        vmlinuz = glob.glob(os.path.join(x, "boot", "vmlinuz-*"))[0]
        # /lib/modules up to Debian 12, /usr/lib/modules from Debian 13 on
        moddir = glob.glob(os.path.join(x, "lib", "modules", "*")) + \
            glob.glob(os.path.join(x, "usr", "lib", "modules", "*"))
        moddir = moddir[0]

        with open(os.path.join(moddir, "modules.builtin")) as f:
            builtin = {os.path.basename(l.strip())[:-len(".ko")]
                       for l in f}

        def read(name):
            """Module NAME's bytes, or None when it is built in."""
            if name in builtin:
                return None
            hits = glob.glob(os.path.join(moddir, "**", name + ".ko*"),
                             recursive=True)
            if not hits:
                raise Unavailable("the kernel package has no %s module" %
                                  name)
            return read_module(hits[0])

        files = {}
        boot = load_order(BOOT_MODULES, read)
        # The emulated USB webcam's, loaded by the jobs that use it.
        import usb_camera
        camera = usb_camera.debian_modules(cache, kernel_deb, moddir, read,
                                           suite, [n for n, _ in boot])
        for list_name, order in (("boot", boot), ("camera", camera)):
            files.update(("%s.ko" % n, data) for n, data in order)
            files[list_name + ".load"] = "".join(
                n + "\n" for n, _ in order).encode()
        shutil.copy(vmlinuz, os.path.join(stage, "vmlinuz"))
        with open(os.path.join(stage, "kernel"), "w") as f:
            f.write(os.path.basename(moddir) + " from " +
                    os.path.basename(kernel_deb) + "\n")
        return files

    return stage_machine(cache, m, guest_init(DEBIAN_DRIVERS, "", DEBIAN_PORT),
                         [kernel_deb, os.path.join(HERE, "usb_camera.py")],
                         make)


def prepare_arm926(cache, m):
    """The built kernel, its device tree and a base initrd."""
    kdir = build_arm926_kernel(cache)
    files = [os.path.join(kdir, n) for n in ("zImage", "versatile-pb.dtb",
                                             "kernel")]

    def make(work, stage):
        for path in files:
            shutil.copy(path, stage)
        return {}  # every driver is built in

    init = guest_init(ARM926_DRIVERS, ARM926_BEFORE_JOB, ARM926_PORT)
    return stage_machine(cache, m, init, files, make)


class Machine:
    """How one machine is made ready and started."""

    def __init__(self, name, title, prepare, qemu_args, append, drivers,
                 alignment_fatal, builds, qemu="qemu-system-arm",
                 elf=("ELF32", "ARM"), libcs=(ARMEL,),
                 busybox=("armel", "armhf"), tools_libc=ARMEL, kernel=None):
        self.name = name
        self.title = title
        # (cache, this machine) -> folder with initrd.gz and kernel
        self.prepare = prepare
        self.qemu_args = qemu_args  # (folder, results file) -> arguments
        self.append = append  # kernel command line
        # the drivers its job can put behind /dev/video2, each with the name
        # its node has in sysfs (use_driver NAME); vivid first, the one
        # there at the start
        self.drivers = drivers
        self.alignment_fatal = alignment_fatal  # mode 4 during the job
        # the presets whose binaries ctest runs there, the first one's also
        # against the simulated camera
        self.builds = builds
        self.qemu = qemu  # the qemu program
        # the class and machine that readelf -h names for the programs it
        # runs
        self.elf = elf
        self.libcs = libcs  # the C libraries it can carry (ARMEL...)
        self.busybox = busybox  # architectures whose busybox it can run
        # the C library (ARMEL...) of the v4l2-ctl it carries
        self.tools_libc = tools_libc
        # Debian's (flavour, architecture, series, suite), if booted
        self.kernel = kernel


def virt_args(cpu):
    """qemu's arguments for the "virt" board with CPU booting Debian's
    kernel, the results on a virtio serial port."""
    def args(mdir, results):
        return [
            "-M", "virt", "-cpu", cpu, "-m", "256",
            "-kernel", os.path.join(mdir, "vmlinuz"),
            "-device", "virtio-serial-device",
            "-chardev", "file,id=results,path=" + results,
            "-device", "virtserialport,chardev=results,name=results",
        ]
    return args


def arm926_args(mdir, results):
    return [
        "-M", "versatilepb", "-cpu", "arm926", "-m", "256",
        "-kernel", os.path.join(mdir, "zImage"),
        "-dtb", os.path.join(mdir, "versatile-pb.dtb"),
        "-chardev", "file,id=results,path=" + results,
        "-serial", "chardev:results",
    ]


CONSOLE_APPEND = "console=ttyAMA0 quiet loglevel=1 panic=-1"
DEBIAN_KERNEL_APPEND = CONSOLE_APPEND + " cryptomgr.notests=1"
# The drivers a job puts behind /dev/video2, each with its node's name in
# sysfs and the input selected there, if any (use_driver): vivid with its
# TV input (the one at the start), its S-Video and its HDMI input, which
# fit a crop window each in its own way.
VIVID = {"vivid": "vivid-000-vid-cap",
         "vivid-svideo": "vivid-000-vid-cap 1",
         "vivid-hdmi": "vivid-000-vid-cap 2"}

# The boards that boot Debian's kernels, by the kernels' flavour.
DEBIAN_BOARDS = {
    "armmp": dict(cpu="cortex-a15", arch="armhf", libcs=(ARMEL, ARMHF),
                  tools_libc=ARMHF,
                  builds=("arm", "arm-musl", "armhf")),
    "arm64": dict(cpu="cortex-a53", arch="arm64", libcs=(ARM64,),
                  builds=("arm64", "arm64-musl"), qemu="qemu-system-aarch64",
                  elf=("ELF64", "AArch64"), busybox=("arm64",),
                  tools_libc=ARM64),
}
# The Debian kernels the test boots, one a line: the machine's name, the
# kernel's flavour (DEBIAN_BOARDS), its series and the suite its packages
# come from, None for this machine's own apt sources (Debian 12's).
DEBIAN_KERNELS = [
    ("armmp", "armmp", "6.1", None),  # Debian 12
    ("arm64", "arm64", "6.1", None),  # Debian 12
    ("arm64-6.12", "arm64", "6.12", "trixie"),  # Debian 13
    ("armmp-6.12", "armmp", "6.12", "trixie"),  # Debian 13
]
# Where the packages of another suite come from.
DEBIAN_MIRROR = "http://deb.debian.org/debian"
DEBIAN_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def debian_machine(name, flavour, series, suite):
    board = dict(DEBIAN_BOARDS[flavour])
    cpu, arch = board.pop("cpu"), board.pop("arch")
    return Machine(
        name, "Debian's %s %s kernel, virt board, %s" %
        (flavour, series, cpu.replace("cortex-a", "Cortex-A")),
        prepare_debian_kernel, virt_args(cpu), DEBIAN_KERNEL_APPEND,
        drivers=VIVID, alignment_fatal=False,
        kernel=(flavour, arch, series, suite), **board)


MACHINES = {k[0]: debian_machine(*k) for k in DEBIAN_KERNELS}
MACHINES["arm926"] = Machine(
    "arm926", "Versatile/PB board, ARM926EJ-S",
    prepare_arm926, arm926_args,
    " ".join([CONSOLE_APPEND] + ["vivid." + a for a in VIVID_ARGS.split()]),
    drivers=dict(VIVID, vim2m="vim2m"), alignment_fatal=True,
    builds=("arm", "arm-musl"), busybox=("armel",))


# -- Running ---------------------------------------------------------------


class Run:
    """What one boot gave back."""

    def __init__(self):
        self.files = {}  # name in /results -> bytes
        self.console = ""
        self.boot_seconds = None  # qemu start to the driver being ready
        self.total_seconds = None  # qemu start to its exit
        self.kernel = ""

    def result(self, id):
        """What the job's "run ID CMD..." left: (standard output, standard
        error, exit status), the status None when none came back."""
        rc = self.files.get(id + ".rc", b"").strip()
        return (self.files.get(id + ".out", b""),
                self.files.get(id + ".err", b""), int(rc) if rc else None)


def prepare(cache, machine):
    """Makes MACHINE (a name of MACHINES) ready to boot; returns its folder.
    Raises Unavailable when it cannot be had here."""
    m = MACHINES[machine]
    if not shutil.which(m.qemu):
        raise Unavailable("%s is not installed" % m.qemu)
    os.makedirs(cache, exist_ok=True)
    return m.prepare(cache, m)


def boot(cache, job, put, machine="armmp", timeout=300, qemu_extra=()):
    """Boots MACHINE once and runs JOB (shell text) in it.

    PUT maps guest paths to host files copied there with their bytes
    unchanged; QEMU_EXTRA are further arguments for qemu. Raises Unavailable
    when the machine cannot be had and RuntimeError when the guest does not
    hand back its results."""
    m = MACHINES[machine]
    mdir = prepare(cache, machine)
    run = Run()
    with open(os.path.join(mdir, "kernel")) as f:
        run.kernel = f.read().strip()

    entries = [("job/job.sh", job.encode(), 0o644)]
    for guest, host in sorted(put.items()):
        with open(host, "rb") as f:
            entries.append((guest.strip("/"), f.read(), 0o755))
    archive = cpio(entries)
    with tempfile.TemporaryDirectory(prefix="camctl-vm-") as tmp:
        initrd = os.path.join(tmp, "initrd")
        with open(initrd, "wb") as f, \
                open(os.path.join(mdir, "initrd.gz"), "rb") as base:
            f.write(base.read())
            f.write(archive)
        results = os.path.join(tmp, "results.tgz")
        cmd = [
            shutil.which(m.qemu), "-nodefaults",
            "-no-user-config", "-no-reboot", "-display", "none", "-monitor",
            "none", "-serial", "stdio", "-initrd", initrd, "-append",
            m.append,
        ] + m.qemu_args(mdir, results) + list(qemu_extra)
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        # A guest that hangs is ended; the console then shows where.
        timer = threading.Timer(timeout, proc.kill)
        timer.start()
        console = []
        try:
            for raw in iter(proc.stdout.readline, b""):
                line = raw.decode("utf-8", "replace")
                console.append(line)
                if "@@camctl-guest ready" in line and \
                        run.boot_seconds is None:
                    run.boot_seconds = time.monotonic() - start
            proc.wait()
        finally:
            timer.cancel()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if proc.returncode < 0:
            console.append("[qemu ended after %d s]\n" % timeout)
        run.total_seconds = time.monotonic() - start
        run.console = "".join(console).replace("\r\n", "\n")
        if not os.path.exists(results) or os.path.getsize(results) == 0:
            raise RuntimeError("the guest sent no results; console:\n" +
                               run.console[-3000:])
        try:
            with tarfile.open(results) as t:
                for member in t.getmembers():
                    if member.isfile():
                        run.files[os.path.normpath(member.name)] = \
                            t.extractfile(member).read()
        except (tarfile.TarError, EOFError, OSError) as e:
            raise RuntimeError("the results came back damaged (%s); "
                               "console:\n%s" % (e, run.console[-3000:]))
    return run


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache")
    ap.add_argument("--machine", choices=sorted(MACHINES), default="armmp")
    ap.add_argument("--prepare", action="store_true",
                    help="only make the machine ready, run no job")
    ap.add_argument("--list", action="store_true",
                    help="print each machine with the presets it runs")
    ap.add_argument("--put", action="append", default=[],
                    metavar="GUEST=HOST")
    ap.add_argument("--qemu-arg", action="append", default=[], metavar="ARG")
    ap.add_argument("job", nargs="?")
    a = ap.parse_args()
    if a.list:
        for m in MACHINES.values():
            print(" ".join((m.name,) + m.builds))
        return 0
    if a.prepare == bool(a.job):
        ap.error("give either a job or --prepare")
    if not a.cache:
        ap.error("give the --cache folder")
    try:
        if a.prepare:
            mdir = prepare(a.cache, a.machine)
            with open(os.path.join(mdir, "kernel")) as f:
                print("machine %s ready: %s" % (a.machine, f.read().strip()))
            return 0
        put = dict(p.split("=", 1) for p in a.put)
        with open(a.job) as f:
            job = f.read()
        run = boot(a.cache, job, put, a.machine, qemu_extra=a.qemu_arg)
    except Unavailable as e:
        print("SKIPPED: " + str(e))
        return SKIP
    out = tempfile.mkdtemp(prefix="camctl-vm-results-")
    for name, data in run.files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("kernel %s; driver ready after %.1f s, %.1f s in all" %
          (run.kernel, run.boot_seconds or -1, run.total_seconds))
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
