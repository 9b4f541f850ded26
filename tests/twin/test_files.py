#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The files handed to camctl-sim come to no harm, signals reach the
command, and the runner answers --help and --version as a GNU program.

    python3 test_files.py --runner PATH --camctl PATH --fixture PATH
        --version VERSION
"""

import os
import signal
import stat
import subprocess
import sys
import tempfile

import checks
from checks import arguments, check, verdict

A = None
WRITE = ["camctl", "-i", "0x980911", "-v", "7"]


def environment():
    return checks.environment(os.path.dirname(A.camctl))


def sim(tmp, options, command, fixture=None):
    r = subprocess.run([A.runner, fixture or A.fixture] + options + ["--"] +
                       command,
                       cwd=tmp, env=environment(), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=10)
    return r.stdout.decode(), r.stderr.decode(), r.returncode


def snapshot(path):
    """What a file is: its type, mode and bytes (or where a link leads)."""
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            return ("file", oct(st.st_mode), f.read())
    return (stat.S_IFMT(st.st_mode), st.st_rdev)


def refused(path, role, why):
    return ("", "camctl-sim: %s: %s %s\n" % (path, role, why), 99)


def make_files(tmp):
    """The files of the cases; a device of the test's own as root, which
    a faulty runner could replace without harm to the machine."""
    os.mkfifo(os.path.join(tmp, "fifo"))
    os.mkdir(os.path.join(tmp, "dir"))
    device = "/dev/null"
    if os.geteuid() == 0:
        device = os.path.join(tmp, "null")
        os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    with open(os.path.join(tmp, "readonly"), "w") as f:
        f.write("value 0x00980911 3\n")
    os.chmod(os.path.join(tmp, "readonly"), 0o444)
    return device


def copy_fixture(tmp):
    """A copy of the recording, which a faulty runner may spoil."""
    path = os.path.join(tmp, "camera.fix")
    with open(path, "wb") as f, open(A.fixture, "rb") as g:
        f.write(g.read())
    return path


def test_refused(tmp):
    """Files the run would harm are refused before the command starts,
    and are left as they were."""
    device = make_files(tmp)
    for what, options, path, role, why in (
            ("a device as the state file", ["--state", device], device,
             "the state file", "must be a regular file, not a device"),
            ("a FIFO as the state file", ["--state", "fifo"], "fifo",
             "the state file", "must be a regular file, not a FIFO"),
            ("a FIFO as the log", ["--log", "fifo"], "fifo",
             "the log file", "must be a regular file, not a FIFO"),
            ("a directory as the state file", ["--state", "dir"], "dir",
             "the state file", "must be a regular file, not a directory"),
            ("the fixture as the log", ["--log", "camera.fix"], "camera.fix",
             "the log file", "cannot be the fixture"),
            ("a state file the user cannot write", ["--state", "readonly"],
             "readonly", "the state file",
             "cannot be written: Permission denied"),
            ("a state file in a directory that is not there",
             ["--state", "missing/state"], "missing/state", "the state file",
             "cannot be created: No such file or directory")):
        full = os.path.join(tmp, path)
        before = snapshot(full) if os.path.lexists(full) else None
        fixture = copy_fixture(tmp)
        recording = snapshot(fixture)
        try:
            got = sim(tmp, options,
                      ["sh", "-c", "echo ran; " + " ".join(WRITE)], fixture)
        except subprocess.TimeoutExpired:
            got = "hangs"
        after = snapshot(full) if os.path.lexists(full) else None
        check("files: " + what,
              (got, after == before, snapshot(fixture) == recording),
              (refused(path, role, why), True, True))


def test_state_and_log_alike(tmp):
    """The log may not be the state file, by any name."""
    got = sim(tmp, ["--state", "s", "--log", os.path.join(tmp, "s")], ["true"])
    check("files: the state file as the log, by another name", got,
          refused(os.path.join(tmp, "s"), "the log file",
                  "cannot be the state file"))


def test_links(tmp):
    """A state file and a log behind symbolic links: the targets get what
    is written, and the links stay links."""
    with open(os.path.join(tmp, "target.state"), "w") as f:
        f.write("value 0x00980911 3\n")
    open(os.path.join(tmp, "target.log"), "w").close()
    os.symlink("target.state", os.path.join(tmp, "link.state"))
    os.symlink("target.log", os.path.join(tmp, "link.log"))
    got = sim(tmp, ["--state", "link.state", "--log", "link.log"], WRITE)
    read = sim(tmp, ["--state", "target.state"], WRITE[:3])
    with open(os.path.join(tmp, "target.log")) as f:
        log = f.read().splitlines()
    check("files: a state file and a log behind links",
          (got, read, snapshot(os.path.join(tmp, "link.state")),
           snapshot(os.path.join(tmp, "link.log")), log[-1]),
          (("Set id: 0x980911 to value 7\n", "", 0),
           ("Id: 0x980911 has value 7\n", "", 0),
           ("link", "target.state"), ("link", "target.log"),
           "VIDIOC_S_CTRL id=0x00980911 value=7 -> 0"))
    os.symlink("nowhere", os.path.join(tmp, "dangling"))
    check("files: a link to nothing as the state file",
          sim(tmp, ["--state", "dangling"], ["true"]),
          refused("dangling", "the state file",
                  "is a symbolic link to nothing: No such file or directory"))


def test_signals(tmp):
    """SIGTERM, SIGINT and SIGHUP sent to camctl-sim reach the command;
    it ends as the command does, and the run's own directory is gone."""
    script = ('trap "echo got $0; exit 7" %s; '
              'echo "${CAMSIM_STATE%%/state}"; '
              'while :; do sleep 0.05; done')
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = sig.name[3:]
        p = subprocess.Popen([A.runner, A.fixture, "--", "sh", "-c",
                              script % name, name], cwd=tmp,
                             env=environment(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        own = p.stdout.readline().decode().strip()
        p.send_signal(sig)
        try:
            out, err = p.communicate(timeout=5)
            got = (out, err, p.returncode)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)  # what is left of the run
            p.communicate()
            got = "still running"
        check("signals: %s reaches the command" % name,
              (got, own.startswith("/tmp/camctl-sim."), os.path.exists(own)),
              ((b"got %s\n" % name.encode(), b"", 7), True, False))


def test_gnu(tmp):
    for option, out in (("--help", "Usage: camctl-sim FIXTURE [--state FILE] "
                         "[--log FILE] [--preload-only-unsafe] -- COMMAND "
                         "[ARG...]\n"),
                        ("--version", "camctl-sim %s\n" % A.version)):
        r = subprocess.run([A.runner, option], cwd=tmp, env=environment(),
                           capture_output=True)
        check("runner: " + option, (r.stdout.decode(), r.stderr, r.returncode),
              (out, b"", 0))


def main():
    global A
    A = arguments(__doc__, ("runner", "camctl", "fixture"), ("version",))
    for test in (test_refused, test_state_and_log_alike, test_links,
                 test_signals, test_gnu):
        with tempfile.TemporaryDirectory(prefix="camctl-files.") as tmp:
            test(tmp)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
