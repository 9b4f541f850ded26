#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""One boot of a kernel test machine under qemu, and what it gave back.

boot() makes the machine ready (prepare: debian_kernel.py or
arm926_kernel.py, once, in the cache), appends to a copy of its base
initrd an archive with the job (as /job/job.sh, sourced by the guest's
init, guest-init.sh) and the files put in for it, and starts qemu with
no network, no display and no reboot: the guest's reboot -f at the end
ends qemu. A guest that hangs is killed after the timeout, the console
then showing where.

The serial console, which kernel messages share, only tells how far the
guest got ("@@camctl-guest ready" once vivid is behind /dev/video2, which
times the boot). The results travel on a channel of their own as a
gzipped tar stream of the guest's /results, into a file qemu writes (a
virtio serial port named "results" on the virt board, the second UART on
arm926): standard output, standard error and the status of every command
come back byte for byte, as a Run.

    python3 qemu_boot.py --cache DIR [--machine NAME] [--put GUEST=HOST]...
                         [--qemu-arg ARG]... JOB.sh
    python3 qemu_boot.py --cache DIR --machine NAME --prepare

The first runs JOB.sh and extracts the results into a temporary folder,
whose path it prints; the second only makes the machine ready (on
arm926, builds its kernel). Each --qemu-arg goes to qemu after the
machine's own arguments (a -plugin, for instance).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

import arm926_kernel
import debian_kernel
import machines
from cache import SKIP, Unavailable
from initramfs import cpio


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
    """Makes MACHINE (a name of machines.MACHINES) ready to boot; returns
    its folder. Raises Unavailable when it cannot be had here."""
    m = machines.MACHINES[machine]
    if not shutil.which(m.qemu):
        raise Unavailable("%s is not installed" % m.qemu)
    os.makedirs(cache, exist_ok=True)
    if m.kernel:
        return debian_kernel.prepare(cache, m)
    return arm926_kernel.prepare(cache, m)


def boot(cache, job, put, machine="armmp", timeout=300, qemu_extra=()):
    """Boots MACHINE once and runs JOB (shell text) in it.

    PUT maps guest paths to host files copied there with their bytes
    unchanged; QEMU_EXTRA are further arguments for qemu. Raises Unavailable
    when the machine cannot be had and RuntimeError when the guest does not
    hand back its results."""
    m = machines.MACHINES[machine]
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
    ap.add_argument("--machine", choices=sorted(machines.MACHINES),
                    default="armmp")
    ap.add_argument("--prepare", action="store_true",
                    help="only make the machine ready, run no job")
    ap.add_argument("--put", action="append", default=[],
                    metavar="GUEST=HOST")
    ap.add_argument("--qemu-arg", action="append", default=[], metavar="ARG")
    ap.add_argument("job", nargs="?")
    a = ap.parse_args()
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
