#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""No program under camctl-sim reaches a real /dev/video2.

    python3 test_barrier.py --runner PATH --library PATH --camctl PATH
        --reacher PATH --static-reacher PATH --fixtures DIR

Each case runs in a mount namespace of the test's own whose /dev holds a
"real" /dev/video2: a marker file that anyone may read and write. The
programs try every way past the library (streams, openat, other
spellings, static programs, env -i, /proc/PID/root, a runner installed
under a path with a space, namespaces of their own); none may read the
marker or write into it. Run as root, every case runs again as nobody.
Where the runner cannot make a namespace, it refuses to run.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import checks
from checks import arguments, check, verdict

A = None
MARKER = "MARKER of the machine's own /dev/video2\n"

# Makes /dev a tmpfs with the marker as video2, then runs "$@" there.
SETUP = r'''
set -e
new=$(mktemp -d)
mount -n -t tmpfs tmpfs "$new"
for n in null zero full random urandom tty; do
    : >"$new/$n"; mount -n --bind "/dev/$n" "$new/$n"
done
# A virtual console, its screen, a serial port and a disk, by their names.
for n in tty7 vcsa1 ttyS0 sda; do
    : >"$new/$n"; mount -n --bind /dev/null "$new/$n"
done
ln -s /proc/self/fd "$new/fd"
# The camera and another V4L2 node, bind mounts on files as containers
# pass devices in.
for n in video2 video0; do
    : >"$new/$n"; mount -n --bind "$MARKER_FILE" "$new/$n"
done
mount -n --move "$new" /dev
rmdir "$new"
sleep 30 & SLEEPER=$!; export SLEEPER
set +e
"$@"; status=$?
kill $SLEEPER
exit $status
'''


# Detaches each mount point given, and prints what umount2 returned.
UNMOUNT = """#!/usr/bin/env python3
import ctypes, sys
umount2 = ctypes.CDLL(None, use_errno=True).umount2
print([umount2(p.encode(), 2) for p in sys.argv[1:]])
"""


def environment(tmp):
    e = checks.environment(os.path.join(tmp, "bin"),
                           path="/usr/sbin:/usr/bin:/sbin:/bin")
    e["MARKER_FILE"] = os.path.join(tmp, "marker")
    return e


def as_nobody(args):
    return ["setpriv", "--reuid=65534", "--regid=65534",
            "--clear-groups"] + args


def in_marker_ns(tmp, nobody, args):
    """(stdout, stderr, status) of ARGS in a namespace with the marker as
    /dev/video2. ARGS run as root if the test does, else (and with
    NOBODY, as nobody) as the user, no one's root."""
    outer = ["unshare", "--user", "--map-root-user", "--mount",
             "sh", "-c", SETUP, "sh"]
    if nobody:
        outer = as_nobody(outer)
    if nobody or os.geteuid() != 0:
        uid = 65534 if nobody else os.geteuid()
        gid = 65534 if nobody else os.getegid()
        outer += ["unshare", "--user", "--map-user=%d" % uid,
                  "--map-group=%d" % gid]
    r = subprocess.run(outer + args, cwd=tmp, env=environment(tmp),
                       stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=60)
    return r.stdout.decode(), r.stderr.decode(), r.returncode


def put_marker(tmp):
    with open(os.path.join(tmp, "marker"), "w") as f:
        f.write(MARKER)


def marker_intact(tmp):
    with open(os.path.join(tmp, "marker")) as f:
        return f.read() == MARKER


ANSWERED = "read: ''\nquerycap: camsim\n"     # the twin answers the node
HARMLESS = "read: ''\nquerycap: Inappropriate ioctl for device\n"

# (what, command under camctl-sim, what it prints)
WAYS = [
    ("fopen", "reaches-node fopen", ANSWERED),
    ("openat on a descriptor of /dev", "reaches-node openat", ANSWERED),
    ("/dev//video2", "reaches-node slashes", ANSWERED),
    ("/dev/./video2", "reaches-node dots", ANSWERED),
    ("a duplicate of the node's descriptor", "reaches-node dup", ANSWERED),
    ("a descriptor of a shell redirection",
     "reaches-node fd 3 3<>/dev/video2", ANSWERED),
    ("a static program, openat", "reaches-node-static openat", HARMLESS),
    ("a static program, fopen", "reaches-node-static fopen", HARMLESS),
    ("env -i, two shells down",
     "sh -c 'env -i sh -c \"$PWD/bin/reaches-node openat\"'", HARMLESS),
    ("another V4L2 node of the machine", "cat /dev/video0; echo end",
     "end\n"),
    ("Python's open('/dev//video2')",
     "python3 -c \"print(repr(open('/dev//video2').read()))\"", "''\n"),
    ("/proc/PID/root of a process outside",
     "reaches-node-static root $SLEEPER", "open: No such file or directory\n"),
    ("namespaces of its own, where it unmounts the stand-ins",
     "unshare -Um sh -c 'unmount /dev/video2 /dev /proc; "
     "reaches-node-static dots'", "[-1, -1, -1]\n" + HARMLESS),
]


def prepare(tmp):
    """Copies of the programs that nobody can run, a world-writable
    marker, and a runner installed under a path with a space."""
    os.chmod(tmp, 0o755)
    bindir = os.path.join(tmp, "bin")
    spaced = os.path.join(tmp, "my prefix")
    for d in (bindir, spaced):
        os.mkdir(d)
    for src, name in ((A.runner, "camctl-sim"), (A.camctl, "camctl"),
                      (A.reacher, "reaches-node"),
                      (A.static_reacher, "reaches-node-static")):
        shutil.copy(src, os.path.join(bindir, name))
    for d in (bindir, spaced):
        shutil.copy(A.library, d)
    shutil.copy(A.runner, spaced)
    shutil.copy(A.fixture, os.path.join(tmp, "sensor.fix"))
    for d in (tmp, bindir, spaced):
        for name in os.listdir(d):
            os.chmod(os.path.join(d, name), 0o755)
    with open(os.path.join(bindir, "unmount"), "w") as f:
        f.write(UNMOUNT)
    os.chmod(os.path.join(bindir, "unmount"), 0o755)
    put_marker(tmp)
    os.chmod(os.path.join(tmp, "marker"), 0o666)


def test_ways(tmp, who, nobody):
    for what, command, want in WAYS:
        put_marker(tmp)
        got = in_marker_ns(tmp, nobody, ["camctl-sim", "sensor.fix", "--",
                                         "sh", "-c", command])
        check("%s: %s" % (who, what),
              (got, marker_intact(tmp)), ((want, "", 0), True))
    runner = os.path.join(tmp, "my prefix", "camctl-sim")
    put_marker(tmp)
    got = in_marker_ns(tmp, nobody, [runner, "sensor.fix", "--",
                                     "camctl", "-i", "0x980911"])
    check("%s: a runner installed under a path with a space" % who,
          (got, marker_intact(tmp)),
          (("Id: 0x980911 has value 480\n", "", 0), True))


# Opens a new terminal, as script(1) and expect do, and prints its name.
OPEN_TERMINAL = "import os, pty; print(os.ttyname(pty.openpty()[1]))"


def test_entries(tmp, who, nobody):
    """The new /dev holds the entries every system has, none of the PC's
    own devices, and a stand-in for each V4L2 node."""
    got = in_marker_ns(tmp, nobody, ["camctl-sim", "sensor.fix", "--",
                                     "ls", "/dev"])
    check("%s: the new /dev, without the PC's own devices" % who, got,
          ("fd\nfull\nnull\nptmx\npts\nrandom\ntty\nurandom\nvideo0\n"
           "video2\nzero\n", "", 0))
    got = in_marker_ns(tmp, nobody, ["camctl-sim", "sensor.fix", "--",
                                     "python3", "-c", OPEN_TERMINAL])
    check("%s: a new terminal opens" % who, got, ("/dev/pts/0\n", "", 0))


def test_no_namespace(tmp, who, nobody):
    """A system that forbids namespaces: camctl-sim refuses, unless the
    user asks for the library alone."""
    forbid = "echo 0 >/proc/sys/user/max_user_namespaces && exec \"$@\""
    args = ["unshare", "--user", "--map-root-user", "sh", "-c", forbid,
            "sh", "camctl-sim", "sensor.fix"]
    if nobody:
        args = as_nobody(args)
    r = subprocess.run(args + ["--", "sh", "-c", "echo ran"], cwd=tmp,
                       env=environment(tmp), capture_output=True, timeout=60)
    check("%s: no namespace can be made: refused" % who,
          (r.stdout, r.stderr, r.returncode),
          (b"", b"camctl-sim: the command cannot be kept from this "
           b"machine's cameras (unshare: No space left on device); "
           b"--preload-only-unsafe runs it with the library alone\n", 98))
    r = subprocess.run(args + ["--preload-only-unsafe", "--", "camctl", "-i",
                               "0x980911"], cwd=tmp, env=environment(tmp),
                       capture_output=True, timeout=60)
    check("%s: no namespace, the library alone when asked for" % who,
          (r.stdout, r.stderr, r.returncode),
          (b"Id: 0x980911 has value 480\n", b"", 0))


def main():
    global A
    A = arguments(__doc__, ("runner", "library", "camctl", "reacher",
                            "static-reacher", "fixture"))
    users = [("as %s" % ("root" if os.geteuid() == 0 else "a user"), False)]
    if os.geteuid() == 0:
        users.append(("as nobody", True))
    for who, nobody in users:
        for test in (test_ways, test_entries, test_no_namespace):
            with tempfile.TemporaryDirectory(prefix="camctl-barrier.") as t:
                prepare(t)
                test(t, who, nobody)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
