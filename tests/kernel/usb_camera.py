# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""An emulated USB webcam for the kernel test's machines.

One kernel is both USB host and USB device through dummy_hcd: a UVC gadget
made with configfs (usb_f_uvc) is bound to dummy_hcd's device side, and the
host side's uvcvideo, the driver of USB webcams, binds to it as to any
camera. The camera's answers come from uvc-camera.c, a program in the
guest that answers the control requests reaching the gadget.

dummy_hcd from Linux 5.10 to 7.2 offers no isochronous endpoints (its
endpoint table has them commented out), and the gadget's only streaming
endpoint is isochronous: without them the gadget cannot bind. The entries
are restored here, in the source of the ARM926 kernel, which has dummy_hcd
built in, and in a dummy_hcd module built against Debian's headers of the
very kernel each Debian machine boots, which loads into that kernel in
place of its own. Nothing streams this way (dummy_hcd moves no isochronous data),
but controls and the setup of the camera work, which is all camctl uses.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile

from apt_client import (apt_candidate, apt_download, apt_suite, extract,
                        untar_source)
from cache import Unavailable, once, replace_older
from initramfs import load_order

HERE = os.path.dirname(os.path.abspath(__file__))

# What the change below does, for the keys of what is built with it:
# change this text when the change changes.
SOURCE_CHANGE = "dummy_hcd: isochronous endpoints restored"
DUMMY_HCD = "drivers/usb/gadget/udc/dummy_hcd.c"

# Debian's modules for the camera, loaded after machines.BOOT_MODULES, each
# after those it depends on (initramfs.load_order): the gadget's side, with
# configfs for making it, and the host's; dummy_hcd joins them both.
MODULES = ["configfs", "usb_f_uvc", "uvcvideo", "dummy_hcd"]

# The compilers for the guest's programs (static: no C library needed) and
# for Debian's kernels of each architecture, as Debian builds them.
PROGRAM_CC = {"arm": "arm-linux-gnueabi-gcc",
              "arm64": "aarch64-linux-gnu-gcc"}
KERNEL_CROSS = {"armhf": ("arm", "arm-linux-gnueabihf-"),
                "arm64": ("arm64", "aarch64-linux-gnu-")}


def restore_iso_endpoints(text):
    """dummy_hcd.c's TEXT with the isochronous entries of its endpoint
    table put back: from 5.10 to 7.2 they sit in three "/*" ... "*/" blocks
    of lines of their own inside the table."""
    start = text.index("} ep_info[] = {")
    end = text.index("#undef EP_INFO", start)
    table = text[start:end].split("\n")
    kept = [l for l in table if l not in ("/*", "*/")]
    iso = re.findall(r'EP_INFO\("ep\d+(?:in|out)-iso"', "\n".join(kept))
    if len(table) - len(kept) != 6 or len(iso) != 6:
        raise RuntimeError(
            "dummy_hcd.c's endpoint table is not the one of Linux 5.10 "
            "to 7.2")
    return text[:start] + "\n".join(kept) + text[end:]


def patch_source(src):
    """Restores the endpoints in the kernel source tree SRC."""
    path = os.path.join(src, DUMMY_HCD)
    with open(path) as f:
        text = restore_iso_endpoints(f.read())
    with open(path, "w") as f:
        f.write(text)


def dummy_hcd_source(cache, version, suite):
    """dummy_hcd.c of Debian's kernel source VERSION (linux-source-6.1 or
    -6.12 ..., from SUITE's package lists: apt_client.apt_suite), kept in CACHE
    once taken out of the package (which is removed again: some 150 MB)."""
    path = os.path.join(cache, "dummy_hcd-%s.c" % version)
    package = "linux-source-" + ".".join(version.split(".")[:2])

    def take():
        work = tempfile.mkdtemp(prefix="dummy-hcd-", dir=cache)
        try:
            deb = apt_download("%s=%s" % (package, version), work,
                                       suite)
            tmp = os.path.join(work, "dummy_hcd.c")
            with open(tmp, "w") as f:
                r = untar_source(deb, package,
                                 ["-O", "%s/%s" % (package, DUMMY_HCD)], f)
            if r.returncode != 0:
                raise Unavailable("cannot take %s out of %s: %s" %
                                          (DUMMY_HCD, package,
                                           r.stderr.strip()))
            os.replace(tmp, path)
            return path
        finally:
            shutil.rmtree(work, ignore_errors=True)

    return once(cache, "dummy-hcd-source",
                        lambda: path if os.path.exists(path) else None, take)


def deb_version(deb):
    """The version in a .deb's file name (NAME_VERSION_ARCH.deb)."""
    return os.path.basename(deb).split("_")[1].replace("%3a", ":")


def kbuild_package(release, version, suite):
    """Debian's package of the kernel build's programs for RELEASE: named
    after the release in Debian 13 (linux-kbuild-6.12.117+deb13), after
    the series in Debian 12 (linux-kbuild-6.1)."""
    base = release.rsplit("-", 1)[0]
    for name in ("linux-kbuild-" + base,
                 "linux-kbuild-" + ".".join(base.split(".")[:2])):
        if apt_candidate(name, suite):
            return name
    raise Unavailable("apt knows no linux-kbuild package of %s %s" %
                              (release, version))


def glibc_needed(data):
    """The newest glibc version (major, minor) an ELF program's bytes
    DATA ask for, or None."""
    found = [tuple(map(int, v)) for v in
             re.findall(rb"GLIBC_(\d+)\.(\d+)", data)]
    return max(found) if found else None


def glibc_here():
    text = os.confstr("CS_GNU_LIBC_VERSION")  # "glibc 2.36"
    return tuple(map(int, text.split()[1].split(".")[:2]))


def own_glibc_for_newer(tools, work, version, suite):
    """The programs under TOOLS (the kernel build's, unpacked) that need a
    newer C library than this machine's, Debian 13's modpost on Debian 12
    say, run through the loader of their suite's own C library, which is
    fetched into WORK for that (the libc6 package: 3 MB)."""
    newer = []
    for top, _, files in os.walk(tools):
        for n in files:
            path = os.path.join(top, n)
            if os.path.islink(path) or not os.access(path, os.X_OK):
                continue
            with open(path, "rb") as f:
                data = f.read()
            need = glibc_needed(data) if data[:4] == b"\x7fELF" else None
            if need and need > glibc_here():
                newer.append(path)
    if not newer:
        return
    libc = os.path.join(work, "libc")
    extract(apt_download("libc6", work, suite), libc)
    loader = glob.glob(os.path.join(libc, "usr", "lib", "*", "ld-linux*.so.*"))
    if not loader:
        raise Unavailable("no loader in the libc6 of %s" % version)
    libdir = os.path.dirname(loader[0])
    for path in newer:
        os.rename(path, path + ".own-libc")
        with open(path, "w") as f:
            f.write('#!/bin/sh\nexec "%s" --library-path "%s" "%s" "$@"\n' %
                    (loader[0], libdir, path + ".own-libc"))
        os.chmod(path, 0o755)


# What Debian's kernel build sets that gcc 12 builds without: the newer
# compilers' option for aligning functions (the Makefile then uses the
# older one, as for any compiler without it) and BTF for the module, which
# needs the build's pahole. Set on make's command line, they win over the
# kernel's configuration.
GCC12_MAKE_VARIABLES = ("CONFIG_CC_HAS_MIN_FUNCTION_ALIGNMENT=",
                        "CONFIG_DEBUG_INFO_BTF_MODULES=")
# What the configuration says of the compiler, in the C header of the
# headers' own copy, that gcc 12 does not do: it aligns no function it takes
# for cold (those of .init.text and .exit.text), and with these set the
# headers keep __cold. Linux 7.2's arm64 kernel then refuses the module
# ("Misaligned patch-site" of its ftrace call sites, insmod killed).
GCC12_UNSET = ("CONFIG_CC_HAS_MIN_FUNCTION_ALIGNMENT",
               "CONFIG_CC_HAS_SANE_FUNCTION_ALIGNMENT")


def unset_for_gcc12(headers):
    """Drops GCC12_UNSET from the configuration header of the unpacked
    HEADERS."""
    path = os.path.join(headers, "include", "generated", "autoconf.h")
    with open(path) as f:
        text = f.read()
    for option in GCC12_UNSET:
        text = text.replace("#define %s 1\n" % option, "")
    with open(path, "w") as f:
        f.write(text)


def dummy_hcd_module(cache, kernel_deb, release, arch, suite_name):
    """dummy_hcd.ko with isochronous endpoints for the kernel RELEASE
    (6.1.0-59-armmp, say) of Debian's KERNEL_DEB, from Debian's SUITE_NAME
    (None: this machine's apt sources), built once with Debian's headers of
    the same version and the cross compiler gcc 12 (Debian 12's; Debian 13
    builds its kernels with gcc 14 and sid with gcc 16, whose modules need
    no features gcc 12 lacks but the alignment of GCC12_UNSET), and kept in
    CACHE."""
    version = deb_version(kernel_deb)
    key = hashlib.sha256("\0".join((SOURCE_CHANGE,) + GCC12_MAKE_VARIABLES +
                                   GCC12_UNSET).encode()).hexdigest()[:12]
    path = os.path.join(cache, "dummy_hcd-%s-%s-%s.ko" % (release, version,
                                                           key))
    flavour = release.split("-")[-1]
    series = ".".join(release.split(".")[:2])

    def build():
        karch, cross = KERNEL_CROSS[arch]
        missing = [t for t in ("make", cross + "gcc-12") if not shutil.which(t)]
        if missing:
            raise Unavailable("cannot build dummy_hcd without %s" %
                                      ", ".join(missing))
        suite = apt_suite(cache, suite_name)
        source = dummy_hcd_source(cache, version, suite)
        common = release[:-len(flavour)] + "common"
        work = tempfile.mkdtemp(prefix="dummy-hcd-", dir=cache)
        try:
            root = os.path.join(work, "root")
            for pkg in ("linux-headers-%s:%s" % (release, arch),
                        "linux-headers-%s" % common,
                        # its programs run here: the host's architecture
                        kbuild_package(release, version, suite)):
                deb = apt_download("%s=%s" % (pkg, version), work,
                                           suite)
                extract(deb, root)
            own_glibc_for_newer(os.path.join(root, "usr", "lib"), work,
                                version, suite)
            headers = os.path.join(root, "usr", "src",
                                   "linux-headers-" + release)
            # The flavour's Makefile includes the common one by its
            # installed path.
            makefile = os.path.join(headers, "Makefile")
            with open(makefile) as f:
                text = f.read()
            with open(makefile, "w") as f:
                f.write(text.replace("/usr/src/", os.path.join(root, "usr",
                                                               "src") + "/"))
            unset_for_gcc12(headers)
            mod = os.path.join(work, "module")
            os.makedirs(mod)
            with open(source) as f:
                text = restore_iso_endpoints(f.read())
            with open(os.path.join(mod, "dummy_hcd.c"), "w") as f:
                f.write(text)
            with open(os.path.join(mod, "Kbuild"), "w") as f:
                f.write("obj-m := dummy_hcd.o\n")
            # The folder is a temporary one: keep its name out of the module.
            r = subprocess.run(
                ["make", "-C", headers, "M=" + mod, "ARCH=" + karch,
                 "CROSS_COMPILE=" + cross, "CC=%sgcc-12" % cross,
                 "KCFLAGS=-ffile-prefix-map=%s/=" % work, "modules"] +
                list(GCC12_MAKE_VARIABLES),
                capture_output=True, text=True,
                env=dict(os.environ, LC_ALL="C"))
            ko = os.path.join(mod, "dummy_hcd.ko")
            if r.returncode != 0 or not os.path.exists(ko):
                raise Unavailable("dummy_hcd did not build:\n" +
                                          (r.stdout + r.stderr)[-3000:])
            subprocess.run([cross + "strip", "--strip-debug", ko],
                           check=True)
            os.replace(ko, path)
            # Those of earlier kernels of the series and flavour are of no
            # more use.
            replace_older(cache, "dummy_hcd-%s.*-%s-*.ko" % (series, flavour),
                          path)
            return path
        finally:
            shutil.rmtree(work, ignore_errors=True)

    return once(cache, "dummy-hcd-" + release,
                        lambda: path if os.path.exists(path) else None, build)


def debian_modules(cache, kernel_deb, release, arch, read, suite, loaded):
    """The camera's modules for the Debian kernel RELEASE of KERNEL_DEB,
    for ARCH, from Debian's SUITE (None: this machine's apt sources), those
    already LOADED aside, in the order they are loaded: [(name, bytes)].
    READ(name) reads one of the kernel's own, None when it is built in.
    dummy_hcd is the one built here."""
    with open(dummy_hcd_module(cache, kernel_deb, release, arch, suite),
              "rb") as f:
        built = f.read()
    return load_order(
        MODULES, lambda name: built if name == "dummy_hcd" else read(name),
        loaded)


def program_cc(processor):
    """The compiler of static programs for PROCESSOR ("ARM" or "AArch64",
    as readelf names it)."""
    return PROGRAM_CC["arm64" if processor == "AArch64" else "arm"]


def build_programs(folder, processor):
    """uvc-camera and held-run built static for PROCESSOR ("ARM" or
    "AArch64") into FOLDER: {guest path: host path}. Raises
    cache.Unavailable without the compiler, RuntimeError when one does
    not build."""
    cc = program_cc(processor)
    if not shutil.which(cc):
        raise Unavailable("no %s to build the camera's programs" % cc)
    put = {}
    for name in ("uvc-camera", "held-run"):
        out = os.path.join(folder, name)
        r = subprocess.run([cc, "-O2", "-static", "-Wall", "-Wextra",
                            "-Werror", "-o", out,
                            os.path.join(HERE, name + ".c")],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("%s did not build:\n%s" % (name, r.stderr))
        put["/job/" + name] = out
    return put
