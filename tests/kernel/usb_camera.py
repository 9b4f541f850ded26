# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""An emulated USB webcam for the kernel test's machines.

One kernel is both USB host and USB device through dummy_hcd: a UVC gadget
made with configfs (usb_f_uvc) is bound to dummy_hcd's device side, and the
host side's uvcvideo, the driver of USB webcams, binds to it as to any
camera. The camera's answers come from uvc-camera.c, a program in the
guest that answers the control requests reaching the gadget.

dummy_hcd in Linux 6.1 offers no isochronous endpoints (its endpoint table
has them commented out), and the gadget's only streaming endpoint is
isochronous: without them the gadget cannot bind. The entries are
restored here, in the source of the ARM926 kernel, which has dummy_hcd
built in, and in a dummy_hcd module built against Debian's headers of the
very kernel armmp and arm64 boot, which loads into that kernel in place of
its own. Nothing streams this way (dummy_hcd moves no isochronous data),
but controls and the setup of the camera work, which is all camctl uses.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile

import machine

HERE = os.path.dirname(os.path.abspath(__file__))

# What the change below does, for the keys of what is built with it:
# change this text when the change changes.
SOURCE_CHANGE = "dummy_hcd: isochronous endpoints restored"
DUMMY_HCD = "drivers/usb/gadget/udc/dummy_hcd.c"

# Debian's modules for the camera, after machine.MEDIA_MODULES and each
# after those it depends on ("depends=" of 6.1.0's modules); armmp has
# usb-common built in.
MODULES = ["usb-common", "usbcore", "udc-core", "configfs", "libcomposite",
           "videobuf2-dma-sg", "usb_f_uvc", "uvcvideo"]

# The compilers for the guest's programs (static: no C library needed) and
# for Debian's kernels of each architecture, as Debian builds them.
PROGRAM_CC = {"arm": "arm-linux-gnueabi-gcc",
              "arm64": "aarch64-linux-gnu-gcc"}
KERNEL_CROSS = {"armhf": ("arm", "arm-linux-gnueabihf-"),
                "arm64": ("arm64", "aarch64-linux-gnu-")}


def restore_iso_endpoints(text):
    """dummy_hcd.c's TEXT with the isochronous entries of its endpoint
    table put back: in 6.1 they sit in three "/*" ... "*/" blocks of lines
    of their own inside the table."""
    start = text.index("} ep_info[] = {")
    end = text.index("#undef EP_INFO", start)
    table = text[start:end].split("\n")
    kept = [l for l in table if l not in ("/*", "*/")]
    iso = re.findall(r'EP_INFO\("ep\d+(?:in|out)-iso"', "\n".join(kept))
    if len(table) - len(kept) != 6 or len(iso) != 6:
        raise RuntimeError(
            "dummy_hcd.c's endpoint table is not the one of Linux 6.1")
    return text[:start] + "\n".join(kept) + text[end:]


def patch_source(src):
    """Restores the endpoints in the kernel source tree SRC."""
    path = os.path.join(src, DUMMY_HCD)
    with open(path) as f:
        text = restore_iso_endpoints(f.read())
    with open(path, "w") as f:
        f.write(text)


def dummy_hcd_source(cache, version):
    """dummy_hcd.c of linux-source-6.1 VERSION, kept in CACHE once taken
    out of the package (which is removed again: some 140 MB)."""
    path = os.path.join(cache, "dummy_hcd-%s.c" % version)

    def take():
        work = tempfile.mkdtemp(prefix="dummy-hcd-", dir=cache)
        try:
            deb = machine.apt_download("%s=%s" % (machine.KERNEL_SOURCE,
                                                  version), work)
            script = ("dpkg-deb --fsys-tarfile \"$1\" | tar -x -O "
                      "./usr/src/%s.tar.xz | xz -d | tar -x -O %s/%s "
                      ">\"$2\"" % (machine.KERNEL_SOURCE, machine.KERNEL_SOURCE,
                                    DUMMY_HCD))
            tmp = os.path.join(work, "dummy_hcd.c")
            r = subprocess.run(["bash", "-c", "set -o pipefail; " + script,
                                "sh", deb, tmp], capture_output=True,
                               text=True)
            if r.returncode != 0:
                raise machine.Unavailable("cannot take %s out of %s: %s" %
                                          (DUMMY_HCD, machine.KERNEL_SOURCE,
                                           r.stderr.strip()))
            os.replace(tmp, path)
            return path
        finally:
            shutil.rmtree(work, ignore_errors=True)

    return machine.once(cache, "dummy-hcd-source",
                        lambda: path if os.path.exists(path) else None, take)


def deb_version(deb):
    """The version in a .deb's file name (NAME_VERSION_ARCH.deb)."""
    return os.path.basename(deb).split("_")[1].replace("%3a", ":")


def dummy_hcd_module(cache, kernel_deb, release, arch):
    """dummy_hcd.ko with isochronous endpoints for the kernel RELEASE
    (6.1.0-59-armmp, say) of Debian's KERNEL_DEB, built once with Debian's
    headers of the same version and kept in CACHE."""
    version = deb_version(kernel_deb)
    key = hashlib.sha256(SOURCE_CHANGE.encode()).hexdigest()[:12]
    path = os.path.join(cache, "dummy_hcd-%s-%s-%s.ko" % (release, version,
                                                           key))

    def build():
        karch, cross = KERNEL_CROSS[arch]
        missing = [t for t in ("make", cross + "gcc-12") if not shutil.which(t)]
        if missing:
            raise machine.Unavailable("cannot build dummy_hcd without %s" %
                                      ", ".join(missing))
        source = dummy_hcd_source(cache, version)
        flavour = release.split("-")[-1]
        common = release[:-len(flavour)] + "common"
        work = tempfile.mkdtemp(prefix="dummy-hcd-", dir=cache)
        try:
            root = os.path.join(work, "root")
            for pkg in ("linux-headers-%s:%s" % (release, arch),
                        "linux-headers-%s" % common,
                        # its programs run here: the host's architecture
                        "linux-kbuild-6.1"):
                deb = machine.apt_download("%s=%s" % (pkg, version), work)
                machine.extract(deb, root)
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
                 "CROSS_COMPILE=" + cross,
                 "KCFLAGS=-ffile-prefix-map=%s/=" % work, "modules"],
                capture_output=True, text=True,
                env=dict(os.environ, LC_ALL="C"))
            ko = os.path.join(mod, "dummy_hcd.ko")
            if r.returncode != 0 or not os.path.exists(ko):
                raise machine.Unavailable("dummy_hcd did not build:\n" +
                                          (r.stdout + r.stderr)[-3000:])
            subprocess.run([cross + "strip", "--strip-debug", ko],
                           check=True)
            os.replace(ko, path)
            # Those of earlier kernels of the flavour are of no more use.
            for old in glob.glob(os.path.join(cache, "dummy_hcd-*-%s-*.ko" %
                                              flavour)):
                if old != path:
                    os.remove(old)
            return path
        finally:
            shutil.rmtree(work, ignore_errors=True)

    return machine.once(cache, "dummy-hcd-" + release,
                        lambda: path if os.path.exists(path) else None, build)


def debian_modules(cache, kernel_deb, moddir, module):
    """The camera's modules for the Debian kernel of KERNEL_DEB (unpacked,
    its modules in MODDIR), name -> bytes; MODULE(name) reads one of the
    kernel's own. dummy_hcd is the one built here."""
    release = os.path.basename(moddir)
    arch = os.path.basename(kernel_deb).rsplit("_", 1)[1][:-len(".deb")]
    with open(os.path.join(moddir, "modules.builtin")) as f:
        builtin = {os.path.basename(l.strip())[:-len(".ko")] for l in f}
    mods = {name: module(name) for name in MODULES if name not in builtin}
    with open(dummy_hcd_module(cache, kernel_deb, release, arch), "rb") as f:
        mods["dummy_hcd"] = f.read()
    return mods


def build_programs(folder, processor):
    """uvc-camera and held-run built static for PROCESSOR ("ARM" or
    "AArch64") into FOLDER: {guest path: host path}. Raises
    machine.Unavailable without the compiler, RuntimeError when one does
    not build."""
    cc = PROGRAM_CC["arm64" if processor == "AArch64" else "arm"]
    if not shutil.which(cc):
        raise machine.Unavailable("no %s to build the camera's programs" % cc)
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
