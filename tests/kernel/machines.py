#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The catalogue of the kernel test's machines: the only file to edit to
add a kernel, a driver or a build to them.

Machines under qemu-system-arm and qemu-system-aarch64 with no network:

  armmp   Debian's armhf multiplatform kernel on the "virt" board with a
          Cortex-A15: a distribution's kernel, its media drivers loaded as
          modules. It runs armel and armhf programs.
  arm64   Debian's arm64 kernel on the same board with a Cortex-A53, the
          64-bit ARM core of many camera boards, its drivers loaded alike.
  arm64-6.12, arm64-5.10, arm64-7.2
          the arm64 one with Debian 13's kernel, Linux 6.12, where the two
          above boot Debian 12's, Linux 6.1, and with the oldest and the
          newest kernels Debian serves: Debian 11's Linux 5.10, as on
          boards that run a vendor's 5.x long-term kernel, and sid's 7.2.
          An armhf machine with these kernels would add nothing: on one
          kernel the drivers print the same on armmp and arm64, every
          line of their transcripts, and the armel and armhf builds run
          on armmp and arm926.
  arm926  the board's own processor: the Versatile/PB model with an
          ARM926EJ-S (ARMv5TE), running a kernel built here from Debian's
          kernel source (arm926_kernel.py), every driver built in, vim2m
          and vimc beside vivid. A user access that is not aligned is fatal
          there (alignment mode 4: SIGBUS), as it is not on ARMv7.

DEBIAN_KERNELS names the Debian kernels, one a line: the machine's name,
the kernel's flavour (a board of DEBIAN_BOARDS: its processor, the C
libraries and busybox it carries, the presets whose binaries run there),
its series, the suite its packages come from and how Debian packages it
(a Packaging: the packages beside the image package, where the image and
the modules are). A new Debian kernel is a line there: ctest takes the
machines and their builds from "machines.py --list" ("MACHINE BUILD..."
lines), and the machine is held to the lines of the shared transcripts
(expected/DRIVER, transcript.py) that no machine's mark restricts, until
an --update on it marks the lines where it differs.

A Machine's drivers are what its job can put behind /dev/video2 (the
guest init's use_driver): a driver's name, for DRIVER.runs and its
transcript, and the name its node has in /sys/class/video4linux/*/name,
with the input to select there, if any; a sub-device's node is put there
as a udev rule's symlink. The emulated USB webcam
(usb_camera.py, run_uvc_test.py) runs on every machine.
"""

import argparse
import os
import sys

# The C libraries a machine can carry for dynamically linked programs, from
# Debian's cross sysroots: (Debian architecture, GNU triplet, loader). The
# loader goes to /lib and libc.so.6 to /lib/TRIPLET, where that loader looks
# first, so that the C libraries of two ABIs can sit side by side.
ARMEL = ("armel", "arm-linux-gnueabi", "ld-linux.so.3")
ARMHF = ("armhf", "arm-linux-gnueabihf", "ld-linux-armhf.so.3")
ARM64 = ("arm64", "aarch64-linux-gnu", "ld-linux-aarch64.so.1")


def sysroot(libc):
    """The folder of the cross sysroot of LIBC (ARMEL...) that holds its
    loader and libc.so.6."""
    return "/usr/%s/lib" % libc[1]


def missing_sysroot(libc):
    """Why the cross sysroot of LIBC is not installed here, or None."""
    if os.path.isdir(sysroot(libc)):
        return None
    return "no %s C library in %s (install libc6-%s-cross)" % (
        libc[0], sysroot(libc), libc[0])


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
# The drivers a job puts behind /dev/video2, each with its node's name in
# sysfs and the input selected there, if any (use_driver): vivid with its
# TV input (the one at the start), its S-Video and its HDMI input, which
# fit a crop window each in its own way.
VIVID = {"vivid": "vivid-000-vid-cap",
         "vivid-svideo": "vivid-000-vid-cap 1",
         "vivid-hdmi": "vivid-000-vid-cap 2"}
# vimc, a media controller's pipeline: its first sensor's sub-device, which
# has the sensor's controls, and the capture node that sensor feeds, which
# has none, as on boards with a MIPI sensor. Names with spaces are quoted
# for the shell, which reads use_driver's arguments.
VIMC = {"vimc-sensor": "'Sensor A'",
        "vimc-capture": "'Raw Capture 0'"}


class Machine:
    """What one machine is: its board, its kernel and what runs there."""

    def __init__(self, name, title, qemu_args, append, drivers,
                 alignment_fatal, builds, qemu="qemu-system-arm",
                 elf=("ELF32", "ARM"), libcs=(ARMEL,),
                 busybox=("armel", "armhf"), tools_libc=ARMEL, kernel=None):
        self.name = name
        self.title = title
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
        # the DebianKernel it boots; None for the ARM926 kernel built here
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
    """qemu's arguments for the Versatile/PB board, the results on its
    second UART."""
    return [
        "-M", "versatilepb", "-cpu", "arm926", "-m", "256",
        "-kernel", os.path.join(mdir, "zImage"),
        "-dtb", os.path.join(mdir, "versatile-pb.dtb"),
        "-chardev", "file,id=results,path=" + results,
        "-serial", "chardev:results",
    ]


CONSOLE_APPEND = "console=ttyAMA0 quiet loglevel=1 panic=-1"
DEBIAN_KERNEL_APPEND = CONSOLE_APPEND + " cryptomgr.notests=1"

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


class Packaging:
    """How Debian packages a kernel: the packages needed beside the
    versioned image package linux-image-KVER (the one the flavour's
    metapackage depends on), and where the image and the modules are once
    they are all unpacked; "{kver}" stands for the kernel's release
    (6.1.0-59-armmp, the package's name without "linux-image-")."""

    def __init__(self, vmlinuz, modules, also=()):
        self.vmlinuz = vmlinuz
        self.modules = modules
        self.also = also


# Up to Debian 12 (Debian 11's too): all in the image package, the modules
# in /lib.
DEBIAN_12 = Packaging("boot/vmlinuz-{kver}", "lib/modules/{kver}")
# Debian 13: the modules in /usr/lib.
DEBIAN_13 = Packaging("boot/vmlinuz-{kver}", "usr/lib/modules/{kver}")
# From 7.x the image package is empty and depends on three others, which
# hold the image (no /boot), the modules, and their modules.builtin with the
# configuration (linux-base-KVER).
SPLIT_IMAGE = Packaging("usr/lib/modules/{kver}/vmlinuz",
                        "usr/lib/modules/{kver}",
                        also=("linux-binary-{kver}", "linux-modules-{kver}",
                              "linux-base-{kver}"))

# The Debian kernels the test boots, one a line: the machine's name, the
# kernel's flavour (DEBIAN_BOARDS), its series, the suite its packages
# come from (None for this machine's own apt sources, Debian 12's) and
# how they are packaged.
DEBIAN_KERNELS = [
    ("armmp", "armmp", "6.1", None, DEBIAN_12),
    ("arm64", "arm64", "6.1", None, DEBIAN_12),
    ("arm64-6.12", "arm64", "6.12", "trixie", DEBIAN_13),
    ("arm64-5.10", "arm64", "5.10", "bullseye", DEBIAN_12),  # Debian 11
    # sid's: forky, the testing suite, lags behind it (7.2.12 beside
    # 7.2.13).
    ("arm64-7.2", "arm64", "7.2", "sid", SPLIT_IMAGE),
]


class DebianKernel:
    """The Debian kernel a machine boots (debian_kernel.py)."""

    def __init__(self, flavour, arch, series, suite, packaging):
        self.flavour = flavour  # "armmp", "arm64"
        self.arch = arch  # the Debian architecture of its packages
        self.series = series  # "6.1"
        self.suite = suite  # None: this machine's apt sources
        self.packaging = packaging  # a Packaging


def suite_architectures(suite):
    """The Debian architectures of the kernels that come from SUITE."""
    return sorted({DEBIAN_BOARDS[k[1]]["arch"]
                   for k in DEBIAN_KERNELS if k[3] == suite})


def debian_machine(name, flavour, series, suite, packaging):
    board = dict(DEBIAN_BOARDS[flavour])
    cpu, arch = board.pop("cpu"), board.pop("arch")
    return Machine(
        name, "Debian's %s %s kernel, virt board, %s" %
        (flavour, series, cpu.replace("cortex-a", "Cortex-A")),
        virt_args(cpu), DEBIAN_KERNEL_APPEND,
        drivers=VIVID, alignment_fatal=False,
        kernel=DebianKernel(flavour, arch, series, suite, packaging),
        **board)


MACHINES = {k[0]: debian_machine(*k) for k in DEBIAN_KERNELS}
MACHINES["arm926"] = Machine(
    "arm926", "Versatile/PB board, ARM926EJ-S", arm926_args,
    " ".join([CONSOLE_APPEND] + ["vivid." + a for a in VIVID_ARGS.split()]),
    drivers=dict(VIVID, vim2m="vim2m", **VIMC), alignment_fatal=True,
    builds=("arm", "arm-musl"), busybox=("armel",))


# The emulated USB webcam's driver (usb_camera.py, run_uvc_test.py), which
# every machine runs.
WEBCAM_DRIVER = "uvcvideo"


def running(driver):
    """The names of the machines that run DRIVER, in the catalogue's
    order: those that share its transcript (transcript.py)."""
    return [name for name, m in MACHINES.items()
            if driver == WEBCAM_DRIVER or driver in m.drivers]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--list", action="store_true", required=True,
                    help="print each machine with the presets it runs")
    ap.parse_args()
    for m in MACHINES.values():
        print(" ".join((m.name,) + m.builds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
