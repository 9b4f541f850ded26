# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Debian's kernels for the machines on qemu's "virt" board.

A machine of machines.DEBIAN_KERNELS boots the kernel of Debian's
linux-image-SERIES.*-FLAVOUR package, the one the flavour's metapackage
depends on in the machine's suite (apt_client.kernel_package), with the
packages its machines.Packaging names beside it (Linux 7.x keeps the
image, the modules and modules.builtin in three others), fetched once
into the cache and unpacked where the Packaging says the image and
modules are. Its media drivers are modules: those of
machines.BOOT_MODULES (the virtio transport and serial port the results
travel on, and vivid) and the
emulated webcam's (usb_camera.py) go into the base initrd's
/lib/modules, uncompressed, as busybox's insmod needs, with boot.load
and camera.load listing them in the order they load, each after those
it depends on ("depends=" in the modules themselves: Debian 13 ships no
modules.dep) and those built in left out (6.12 builds virtio_console in,
and has a uvc module that 6.1 lacks). The guest's init
(guest-init.sh, kernel=debian) loads the boot list, the webcam's jobs
the camera list.
"""

import glob
import os
import shutil

import machines
import usb_camera
from apt_client import cached_deb, extract, kernel_package
from cache import Unavailable
from initramfs import load_order, read_module, stage_machine


def kernel_debs(cache, k):
    """The .debs of the DebianKernel K, fetched once into the cache: the
    versioned image package first, then those its packaging needs beside
    it, of the same release."""
    image = cached_deb(
        cache, "kernel-%s-%s-%s" % (k.flavour, k.arch, k.series),
        ["linux-image-%s.*-%s_*_%s.deb" % (k.series, k.flavour, k.arch)],
        lambda opts: [kernel_package(k.flavour, k.arch, k.series, opts)],
        "", k.suite)
    kver = release(image)
    debs = [image]
    for template in k.packaging.also:
        pkg = template.format(kver=kver)
        debs.append(cached_deb(cache, "%s-%s" % (pkg, k.arch),
                               ["%s_*_%s.deb" % (pkg, k.arch)],
                               ["%s:%s" % (pkg, k.arch)], "", k.suite))
    return debs


def release(image_deb):
    """The kernel release of a linux-image-KVER .deb: KVER."""
    return os.path.basename(image_deb).split("_")[0][len("linux-image-"):]


def prepare(cache, m):
    """Machine M's folder (initramfs.stage_machine): Debian's kernel image,
    and a base initrd with its modules."""
    k = m.kernel
    debs = kernel_debs(cache, k)
    kver = release(debs[0])

    def make(work, stage):
        x = os.path.join(work, "x")
        for deb in debs:
            extract(deb, x)
        vmlinuz = os.path.join(x, k.packaging.vmlinuz.format(kver=kver))
        moddir = os.path.join(x, k.packaging.modules.format(kver=kver))
        for path in (vmlinuz, moddir):
            if not os.path.exists(path):
                raise Unavailable("no %s in %s" % (
                    os.path.relpath(path, x),
                    " ".join(os.path.basename(d) for d in debs)))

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
        boot = load_order(machines.BOOT_MODULES, read)
        # The emulated USB webcam's, loaded by the jobs that use it.
        camera = usb_camera.debian_modules(cache, debs[0], kver, k.arch,
                                           read, k.suite,
                                           [n for n, _ in boot])
        for list_name, order in (("boot", boot), ("camera", camera)):
            files.update(("%s.ko" % n, data) for n, data in order)
            files[list_name + ".load"] = "".join(
                n + "\n" for n, _ in order).encode()
        shutil.copy(vmlinuz, os.path.join(stage, "vmlinuz"))
        with open(os.path.join(stage, "kernel"), "w") as f:
            f.write(kver + " from " + os.path.basename(debs[0]) + "\n")
        return files

    return stage_machine(cache, m, "debian",
                         debs + [os.path.abspath(__file__),
                                 os.path.abspath(usb_camera.__file__)], make)
