# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The initial RAM disk of the kernel test's machines.

A machine's folder in the cache, CACHE/machine-NAME-KEY (stage_machine),
holds its kernel and initrd.gz, the base initrd: a gzipped "newc" cpio
archive (cpio) with Debian's static busybox, the guest's init
(guest-init.sh, as /init) and its settings (/etc/machine.conf: which
kernel it runs on, vivid's parameters), the loaders and C libraries of
the machine's ABIs from Debian's cross sysroots (carried_libraries),
Debian's v4l2-ctl with its libraries (guest_v4l2ctl.py) and, for Debian's
kernels, the modules in /lib/modules with the lists of the order they
load in (load_order: by their own "depends=" fields). KEY hashes
everything that goes in, so a change to any of it makes a new folder and
the old one is removed. The archive is written reproducibly: the same
entries give the same bytes.

Every boot appends an archive of its own to a copy of the base initrd,
holding the job and the files put in for it (qemu_boot.py); the kernel
unpacks one archive over the other.
"""

import gzip
import hashlib
import lzma
import os
import re
import shutil
import subprocess
import tempfile

import guest_v4l2ctl
import machines
from apt_client import busybox_deb, extract
from cache import Unavailable, once, replace_older

HERE = os.path.dirname(os.path.abspath(__file__))
GUEST_INIT = os.path.join(HERE, "guest-init.sh")
# The files whose change changes the machines made: the init, its
# settings and how the archive is made.
MADE_BY = (GUEST_INIT, os.path.join(HERE, "machines.py"),
           os.path.abspath(__file__))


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


def carried_libraries(libcs):
    """(guest path, host file) of the loader and C library of each of LIBCS
    whose cross sysroot is installed here; a program that needs one of the
    others is skipped (run_kernel_test.py)."""
    files = []
    for libc in libcs:
        if os.path.isdir(machines.sysroot(libc)):
            _, triplet, loader = libc
            files.append(("lib/" + loader,
                          os.path.join(machines.sysroot(libc), loader)))
            files.append(("lib/%s/libc.so.6" % triplet,
                          os.path.join(machines.sysroot(libc), "libc.so.6")))
    return files


def base_initrd(init, conf, busybox, modules, libraries):
    """The initrd every job's archive is appended to: busybox, LIBRARIES
    (guest path, host file: loaders and C libraries, for dynamically linked
    programs), MODULES (file name in /lib/modules -> bytes), INIT and its
    settings CONF (bytes: /etc/machine.conf)."""
    entries = [(d, None, 0o755) for d in ("dev", "proc", "sys", "tmp",
                                          "lib/modules", "job")]
    entries += [("bin/busybox", busybox, 0o755),
                ("init", init, 0o755), ("etc/machine.conf", conf, 0o644)]
    for guest, host in libraries:
        with open(host, "rb") as f:
            entries.append((guest, f.read(), 0o755))
    entries += [("lib/modules/" + name, data, 0o644)
                for name, data in modules.items()]
    data = gzip.compress(cpio(entries), 6, mtime=0)
    # Zero bytes between archives are skipped by the kernel; the job's
    # archive is appended after these.
    return data + b"\0" * (-len(data) % 4)


def guest_conf(kernel):
    """The guest init's settings (/etc/machine.conf) for a machine booting
    KERNEL: "debian" (its drivers modules, vivid loaded with VIVID_ARGS)
    or "arm926" (the ARM926 kernel, vivid's parameters on its command
    line)."""
    return "kernel=%s\nvivid_args='%s'\n" % (kernel, machines.VIVID_ARGS)


def stage_machine(cache, m, kernel, ingredients, make):
    """CACHE/machine-NAME-KEY for machine M, made unless it is there: an
    initrd.gz with the guest's init for KERNEL ("debian" or "arm926"), M's
    busybox, the C libraries it carries, Debian's v4l2-ctl for its
    processor (guest_v4l2ctl.py) and the files of /lib/modules (name ->
    bytes) that MAKE(work folder, stage folder) returns, beside what MAKE
    puts in the stage. KEY is a hash of INGREDIENTS (files), of those,
    of the init and of the files that make it."""
    busybox = busybox_deb(cache, m.busybox)
    libraries = carried_libraries(m.libcs) + \
        guest_v4l2ctl.guest_files(cache, m.tools_libc)
    key = hashlib.sha256()
    for path in list(MADE_BY) + [busybox] + list(ingredients) + \
            [host for _, host in libraries]:
        with open(path, "rb") as f:
            key.update(hashlib.sha256(f.read()).digest())
    with open(GUEST_INIT, "rb") as f:
        init = f.read()
    out = os.path.join(cache, "machine-%s-%s" % (m.name, key.hexdigest()[:16]))

    def build():
        work = tempfile.mkdtemp(prefix="build-", dir=cache)
        try:
            stage = os.path.join(work, "machine")
            os.makedirs(stage)
            modules = make(work, stage)
            with open(os.path.join(stage, "initrd.gz"), "wb") as f:
                f.write(base_initrd(init, guest_conf(kernel).encode(),
                                    read_busybox(work, busybox), modules,
                                    libraries))
            os.rename(stage, out)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        # of this machine alone: "arm64" is a prefix of "arm64-6.12"
        replace_older(cache, "machine-%s-%s" % (m.name, "[0-9a-f]" * 16),
                      out)
        return out

    # The tests of one machine start side by side: one of them makes it.
    return once(cache, "machine-" + m.name,
                lambda: out if os.path.exists(os.path.join(out, "initrd.gz"))
                else None, build)


def read_busybox(work, deb):
    x = os.path.join(work, "busybox")
    extract(deb, x)
    with open(os.path.join(x, "bin", "busybox"), "rb") as f:
        return f.read()
