#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""A 32-bit ARM Linux machine with the kernel's virtual video driver.

Boots Debian's armhf multiplatform kernel under qemu-system-arm (machine
"virt", Cortex-A15, no network), loads vivid so that /dev/video2 is a capture
node with one TV input, runs a job there and hands back the files the job
left in /results. Everything comes from Debian's archive and is kept in a
cache folder, so a second run needs no download.

Results travel on their own virtio serial port as a tar stream, apart from
the serial console that kernel messages share: standard output, standard
error and the status of every command come back byte for byte.

    python3 machine.py --cache DIR [--put GUEST=HOST]... JOB.sh

runs JOB.sh (sourced by the guest's init, see GUEST_INIT) and extracts the
results into a temporary folder, whose path it prints.
"""

import argparse
import glob
import gzip
import hashlib
import io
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

KERNEL_META = "linux-image-armmp:armhf"
BUSYBOX = ("busybox-static:armel", "busybox-static:armhf")
SYSROOT_LIB = "/usr/arm-linux-gnueabi/lib"
SYSROOT_LIBS = ("ld-linux.so.3", "libc.so.6")  # loader and C library

# The virtio transport and serial port that carry the results out, then what
# vivid needs, in an order where each module's dependencies (the "depends="
# fields of this kernel's modules) come before it.
MEDIA_MODULES = [
    "mc",
    "videodev",
    "v4l2-dv-timings",
    "v4l2-tpg",
    "videobuf2-common",
    "videobuf2-memops",
    "videobuf2-v4l2",
    "videobuf2-vmalloc",
    "videobuf2-dma-contig",
    "rc-core",
    "cec",
]
PORT_MODULES = ["virtio_mmio", "virtio_console"]
VIVID_ARGS = "vid_cap_nr=2 num_inputs=1 input_types=1"

# The guest's /init. The job is sourced with these helpers:
#   run ID CMD...   runs CMD, keeping its standard output, standard error
#                   and exit status in /results/ID.out, .err and .rc
#   reload_vivid    unloads and reloads the driver: its controls and crop
#                   window go back to their defaults
GUEST_INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /results

say() { echo "@@camctl-guest $*"; }
die() { say "failed: $*"; poweroff -f; }

for m in $PORT_MODULES $MEDIA_MODULES; do
	insmod /lib/modules/$m.ko || die "insmod $m"
done

load_vivid() {
	insmod /lib/modules/vivid.ko $VIVID_ARGS || die "insmod vivid"
	n=0
	while [ ! -c /dev/video2 ]; do
		n=$((n + 1))
		[ $n -le 500 ] || die "no /dev/video2"
		usleep 10000
	done
}
reload_vivid() {
	rmmod vivid || die "rmmod vivid"
	load_vivid
}
run() {
	id=$1
	shift
	"$@" </dev/null >/results/$id.out 2>/results/$id.err
	echo $? >/results/$id.rc
}

load_vivid
say ready
. /job/job.sh
say job done

port=
for p in /sys/class/virtio-ports/*; do
	[ "$(cat $p/name 2>/dev/null)" = results ] && port=/dev/${p##*/}
done
[ -n "$port" ] || die "no results port"
tar -c -f - -C /results . >$port || die "sending results"
say sent
poweroff -f
"""


class Unavailable(Exception):
    """Something the machine needs cannot be had here: the test is skipped."""


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# -- Packages --------------------------------------------------------------


def apt_candidate(pkg):
    """The version apt would fetch for PKG, or None."""
    try:
        out = subprocess.run(["apt-cache", "policy", pkg], capture_output=True,
                             text=True, check=False).stdout
    except OSError:
        return None
    m = re.search(r"Candidate:\s*(\S+)", out)
    if not m or m.group(1) == "(none)":
        return None
    return m.group(1)


def apt_download(pkg, dest):
    """Fetches PKG's .deb into DEST and returns its path. The download goes
    to a folder of its own first, so that runs side by side never see a
    half-written package."""
    tmp = tempfile.mkdtemp(prefix="download-", dir=dest)
    try:
        r = subprocess.run(["apt-get", "download", "-q", pkg], cwd=tmp,
                           capture_output=True, text=True, check=False)
        debs = [n for n in os.listdir(tmp) if n.endswith(".deb")]
        if r.returncode != 0 or len(debs) != 1:
            raise Unavailable("apt-get download %s failed: %s" %
                              (pkg, (r.stderr or r.stdout).strip()))
        path = os.path.join(dest, debs[0])
        os.replace(os.path.join(tmp, debs[0]), path)
        return path
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def kernel_package():
    """The versioned image package that the armmp metapackage points at."""
    if not apt_candidate(KERNEL_META):
        raise Unavailable(
            "apt knows no %s (run: dpkg --add-architecture armhf && "
            "apt-get update)" % KERNEL_META)
    out = subprocess.run(["apt-cache", "depends", KERNEL_META],
                         capture_output=True, text=True, check=False).stdout
    m = re.search(r"Depends:\s*(linux-image-\S+-armmp)(:armhf)?", out)
    if not m:
        raise Unavailable("cannot tell which kernel %s depends on" %
                          KERNEL_META)
    return m.group(1) + ":armhf"


def fetch_debs(cache):
    """The kernel and busybox packages, downloaded once into CACHE/debs."""
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    kernel = sorted(glob.glob(os.path.join(debs, "linux-image-*-armmp_*.deb")))
    if not kernel:
        log("kernel: downloading the armhf multiplatform kernel")
        kernel = [apt_download(kernel_package(), debs)]
    busybox = sorted(glob.glob(os.path.join(debs, "busybox-static_*.deb")))
    if not busybox:
        for pkg in BUSYBOX:
            if apt_candidate(pkg):
                busybox = [apt_download(pkg, debs)]
                break
        else:
            raise Unavailable("apt knows no %s (add the armel or armhf "
                              "architecture and run apt-get update)" %
                              " or ".join(BUSYBOX))
    return kernel[-1], busybox[-1]


# -- Initial RAM disk ------------------------------------------------------


class Cpio:
    """Writes a "newc" cpio archive, the format the kernel unpacks."""

    def __init__(self):
        self.buf = io.BytesIO()
        self.ino = 1

    def _entry(self, name, mode, data=b"", rdev=(0, 0)):
        name_b = name.encode() + b"\0"
        fields = (self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0],
                  rdev[1], len(name_b), 0)
        self.ino += 1
        self.buf.write(b"070701" + b"".join(b"%08X" % f for f in fields))
        self.buf.write(name_b)
        self._pad()
        self.buf.write(data)
        self._pad()

    def _pad(self):
        self.buf.write(b"\0" * (-self.buf.tell() % 4))

    def dir(self, name):
        self._entry(name, 0o040755)

    def file(self, name, data, mode=0o755):
        self._entry(name, 0o100000 | mode, data)

    def chardev(self, name, major, minor):
        self._entry(name, 0o020600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return self.buf.getvalue()


def read_module(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".xz"):
        data = lzma.decompress(data)
    return data


def build_machine(cache):
    """Kernel image and base initrd, built once and kept in CACHE."""
    if not os.path.isdir(SYSROOT_LIB):
        raise Unavailable("no armel C library in %s (install "
                          "g++-arm-linux-gnueabi)" % SYSROOT_LIB)
    kernel_deb, busybox_deb = fetch_debs(cache)
    # A change to any ingredient, this file included, makes a new machine.
    key = hashlib.sha256()
    for path in (__file__, kernel_deb, busybox_deb) + tuple(
            os.path.join(SYSROOT_LIB, l) for l in SYSROOT_LIBS):
        with open(path, "rb") as f:
            key.update(hashlib.sha256(f.read()).digest())
    out = os.path.join(cache, "machine-" + key.hexdigest()[:16])
    if os.path.exists(os.path.join(out, "initrd.gz")):
        return out
    work = tempfile.mkdtemp(prefix="build-", dir=cache)
    try:
        for deb in (kernel_deb, busybox_deb):
            subprocess.run(["dpkg-deb", "-x", deb, os.path.join(work, "x")],
                           check=True)
        x = os.path.join(work, "x")
        vmlinuz = glob.glob(os.path.join(x, "boot", "vmlinuz-*"))[0]
        moddir = glob.glob(os.path.join(x, "lib", "modules", "*"))[0]

        def module(name):
            hits = glob.glob(os.path.join(moddir, "**", name + ".ko*"),
                             recursive=True)
            if not hits:
                raise Unavailable("the kernel package has no %s module" %
                                  name)
            return read_module(hits[0])

        init = GUEST_INIT.replace("$PORT_MODULES", " ".join(PORT_MODULES))
        init = init.replace("$MEDIA_MODULES", " ".join(MEDIA_MODULES))
        init = init.replace("$VIVID_ARGS", VIVID_ARGS)

        c = Cpio()
        for d in ("bin", "dev", "proc", "sys", "tmp", "lib", "lib/modules",
                  "job"):
            c.dir(d)
        c.chardev("dev/console", 5, 1)
        with open(os.path.join(x, "bin", "busybox"), "rb") as f:
            c.file("bin/busybox", f.read())
        c.file("init", init.encode())
        # The armel loader and C library, for dynamically linked binaries.
        for lib in SYSROOT_LIBS:
            with open(os.path.join(SYSROOT_LIB, lib), "rb") as f:
                c.file("lib/" + lib, f.read())
        for m in PORT_MODULES + MEDIA_MODULES + ["vivid"]:
            c.file("lib/modules/%s.ko" % m, module(m), 0o644)
        data = gzip.compress(c.finish(), 6)
        # Zero bytes between archives are skipped by the kernel; the job's
        # archive is appended after these.
        data += b"\0" * (-len(data) % 4)

        stage = os.path.join(work, "machine")
        os.makedirs(stage)
        shutil.copy(vmlinuz, os.path.join(stage, "vmlinuz"))
        with open(os.path.join(stage, "initrd.gz"), "wb") as f:
            f.write(data)
        with open(os.path.join(stage, "kernel"), "w") as f:
            f.write(os.path.basename(moddir) + " from " +
                    os.path.basename(kernel_deb) + "\n")
        try:
            os.rename(stage, out)
        except OSError:
            if not os.path.exists(os.path.join(out, "initrd.gz")):
                raise  # not another run that finished first
        for old in glob.glob(os.path.join(cache, "machine-*")):
            if old != out:
                shutil.rmtree(old, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return out


# -- Running ---------------------------------------------------------------


class Run:
    """What one boot gave back."""

    def __init__(self):
        self.files = {}  # name in /results -> bytes
        self.console = ""
        self.boot_seconds = None  # qemu start to the driver being ready
        self.total_seconds = None  # qemu start to its exit
        self.kernel = ""


def boot(cache, job, put, timeout=240):
    """Boots the machine once and runs JOB (shell text) in it.

    PUT maps guest paths (under /job) to host files copied there with their
    bytes unchanged. Raises Unavailable when the machine cannot be built and
    RuntimeError when the guest does not hand back its results."""
    qemu = shutil.which("qemu-system-arm")
    if not qemu:
        raise Unavailable("qemu-system-arm is not installed")
    mdir = build_machine(cache)
    run = Run()
    with open(os.path.join(mdir, "kernel")) as f:
        run.kernel = f.read().strip()

    c = Cpio()
    c.file("job/job.sh", job.encode(), 0o644)
    made = {"job"}
    for guest, host in sorted(put.items()):
        # The kernel makes no parent folders of its own.
        parts = guest.strip("/").split("/")
        for n in range(1, len(parts)):
            d = "/".join(parts[:n])
            if d not in made:
                c.dir(d)
                made.add(d)
        with open(host, "rb") as f:
            c.file("/".join(parts), f.read())
    with tempfile.TemporaryDirectory(prefix="camctl-vm-") as tmp:
        initrd = os.path.join(tmp, "initrd")
        with open(initrd, "wb") as f, \
                open(os.path.join(mdir, "initrd.gz"), "rb") as base:
            f.write(base.read())
            f.write(c.finish())
        results = os.path.join(tmp, "results.tar")
        cmd = [
            qemu, "-M", "virt", "-cpu", "cortex-a15", "-m", "256",
            "-nodefaults", "-no-user-config", "-no-reboot", "-display",
            "none", "-monitor", "none", "-serial", "stdio",
            "-kernel", os.path.join(mdir, "vmlinuz"), "-initrd", initrd,
            "-append",
            "console=ttyAMA0 quiet loglevel=1 panic=-1 cryptomgr.notests=1",
            "-device", "virtio-serial-device",
            "-chardev", "file,id=results,path=" + results,
            "-device", "virtserialport,chardev=results,name=results",
        ]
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
        with tarfile.open(results) as t:
            for m in t.getmembers():
                if m.isfile():
                    run.files[os.path.normpath(m.name)] = \
                        t.extractfile(m).read()
    return run


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", required=True)
    ap.add_argument("--put", action="append", default=[],
                    metavar="GUEST=HOST")
    ap.add_argument("job")
    a = ap.parse_args()
    put = dict(p.split("=", 1) for p in a.put)
    with open(a.job) as f:
        job = f.read()
    try:
        run = boot(a.cache, job, put)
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
