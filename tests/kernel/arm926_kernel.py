# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The ARM926 kernel of the arm926 machine, built here.

Debian ships no kernel for the ARM926EJ-S of qemu's Versatile/PB board, so
one is built from Debian's kernel source package (KERNEL_SOURCE) with the
armel cross compiler: versatile_defconfig, then arm926.config appended
(every driver the test needs built in: vivid, vim2m, the webcam's
dummy_hcd, with usb_camera.patch_source's change, configfs, the UVC
gadget and uvcvideo), olddefconfig, and a check that every option of the
fragment held. zImage and versatile-pb.dtb are kept in
CACHE/kernel-arm926-VERSION-KEY, KEY a hash of the fragment, the targets
and the webcam's source change: a cached kernel needs no package lists,
and pins the source version until the configuration changes or the cache
is removed. The build takes a couple of minutes on many cores, far longer
on two, so ctest runs it as a test of its own (kernel.arm926.kernel,
"qemu_boot.py --prepare"); the source package and the unpacked tree
(some 1.5 GB) are removed afterwards, and a build that was cut off is
cleaned up by the next.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time

import usb_camera
from apt_client import apt_candidate, apt_download, untar_source
from cache import Unavailable, log, newest, once, replace_older
from initramfs import stage_machine

HERE = os.path.dirname(os.path.abspath(__file__))
# Debian's source package, configured for the board.
KERNEL_SOURCE = "linux-source-6.1"
KERNEL_CONFIG = os.path.join(HERE, "arm926.config")
KERNEL_TARGETS = ("zImage", "versatile-pb.dtb")
BUILD_TOOLS = ("make", "gcc", "bc", "bison", "flex", "xz",
               "arm-linux-gnueabi-gcc")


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
    parts = KERNEL_TARGETS + (usb_camera.SOURCE_CHANGE,)
    config_key = hashlib.sha256(
        fragment + "\0".join(parts).encode()).hexdigest()[:12]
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
    # Unpacked straight from the package, which is dropped before the
    # build.
    r = untar_source(deb, KERNEL_SOURCE, ["-C", work])
    os.remove(deb)
    src = os.path.join(work, KERNEL_SOURCE)
    if r.returncode != 0 or not os.path.isfile(os.path.join(src, "Makefile")):
        raise Unavailable("cannot unpack %s: %s" % (KERNEL_SOURCE,
                                                   r.stderr.strip()))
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


def prepare(cache, m):
    """Machine M's folder (initramfs.stage_machine): the built kernel, its
    device tree and a base initrd."""
    kdir = build_arm926_kernel(cache)
    files = [os.path.join(kdir, n) for n in ("zImage", "versatile-pb.dtb",
                                             "kernel")]

    def make(work, stage):
        for path in files:
            shutil.copy(path, stage)
        return {}  # every driver is built in

    return stage_machine(cache, m, "arm926",
                         files + [os.path.abspath(__file__)], make)
