#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The recorder and the runner, run as a user runs them.

    python3 test_twin.py --camctl PATH --recorder PATH --runner PATH
        --opener PATH --static-opener PATH --fixtures DIR

The recorder cannot meet a real driver here, so it records simulated
cameras through the runner: what it writes must be the camera it recorded,
and camctl must print the same against the recording as against the
original. The errors users meet are checked with their exact words and
statuses. Every case prints one line, ok or FAIL with what differed.
"""

import os
import re
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))  # tests/, for the NAME rule
from fixture_names import escape_name  # noqa: E402
from checks import arguments, check, environment, verdict  # noqa: E402

A = None  # the paths given


def run(args, cwd):
    """(stdout, stderr, status) of ARGS, with camctl and the recorder on
    the PATH as a script finds them."""
    e = environment(os.path.dirname(A.camctl), os.path.dirname(A.recorder))
    r = subprocess.run(args, cwd=cwd, env=e, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    return r.stdout, r.stderr, r.returncode


def sim(fixture, command, cwd, *options):
    return run([A.runner, fixture] + list(options) + ["--"] + command, cwd)


def write(path, text):
    with open(path, "w" if isinstance(text, str) else "wb") as f:
        f.write(text)
    return path


def items(fixture_text):
    """The lines of a fixture that describe the camera."""
    return [l for l in fixture_text.splitlines()
            if l and not l.startswith(("#", "version", "recorded", "end",
                                       "hand-written"))]


def big_camera():
    """A camera with hundreds of controls and long menus, whose names
    hold every byte value but zero (which ends a name), in the recorder's
    own format."""
    lines = ["hand-written", "crop 0 0 1920 1080"]
    byte = 1

    def name():
        nonlocal byte
        out = bytes((byte + k - 1) % 255 + 1 for k in range(31))
        byte = byte % 255 + 1
        return escape_name(out)

    controls = [(0x00980900 + i, 1) for i in range(0x25)]
    controls += [(0x00981000 + i, 3 if i % 3 == 0 else 1) for i in range(300)]
    controls += [(0x009a0901 + i, 3 if i % 2 else 2) for i in range(300)]
    for cid, ctype in controls:
        if ctype == 3:
            lines.append("control %#010x 3 0 39 1 2 2 0x0000 %s" %
                         (cid, name()))
            lines += ["menu %#010x %d %s" % (cid, i, name())
                      for i in range(40)]
        elif ctype == 2:
            lines.append("control %#010x 2 0 1 1 1 0 0x0000 %s" %
                         (cid, name()))
        else:
            lines.append("control %#010x 1 -1000 1000 5 0 10 0x0000 %s" %
                         (cid, name()))
    return "".join(l + "\n" for l in lines)


def test_recordings(tmp):
    """Recorded cameras replay as the original: the default camera, and a
    big one with every byte value in its names."""
    for label, fixture in (
            ("sensor", os.path.join(A.fixtures, "sensor.fix")),
            ("webcam", os.path.join(A.fixtures, "webcam.fix")),
            ("big", write(os.path.join(tmp, "big.fix"), big_camera()))):
        out, err, rc = sim(fixture, ["camctl-record"], tmp)
        check("record %s: status and stderr" % label, (rc, err), (0, b""))
        recording = write(os.path.join(tmp, label + ".rec"), out)
        text = out.decode("ascii")
        check("record %s: the format's version, a recording closed" % label,
              (text.splitlines()[1:3], text.splitlines()[-1]),
              (["version 1", "recorded"], "end"))
        if label == "big":
            check("record big: every control and menu item as given",
                  [l for l in items(text) if not l.startswith("crop")],
                  [l for l in items(big_camera())
                   if not l.startswith("crop")])
        for args in (["-l"], ["-g"], ["-i", "0x9a0902"],
                     ["-i", "0x8000003", "-v", "7"]):
            check("replay %s: camctl %s" % (label, " ".join(args)),
                  sim(recording, ["camctl"] + args, tmp),
                  sim(fixture, ["camctl"] + args, tmp))
    out, _, rc = sim(recording, ["camctl", "-l"], tmp)
    check("replay big: the listing runs to its end",
          (rc, out.count(b"\n0x")), (0, 0x25 + 300 + 300))


RECORDER_ERRORS = [
    # (what, command line, fixture lines or None, stderr, status)
    ("a node that is not there", ["camctl-record", "/nonexistent/video9"],
     None, "camctl-record: /nonexistent/video9: no such device node\n", 1),
    ("a node that is not a V4L2 device", ["camctl-record", "/dev/null"],
     None, "camctl-record: /dev/null: not a V4L2 device\n", 1),
    ("a node that refuses VIDIOC_QUERYCAP but is no sub-device",
     ["camctl-record"], "hand-written\nfail VIDIOC_QUERYCAP EINVAL\n",
     "camctl-record: /dev/video2: not a V4L2 device\n", 1),
    ("a node the user may not open", ["camctl-record"],
     "hand-written\nfail open EACCES\n",
     "camctl-record: /dev/video2: permission denied (the node's group, "
     "often video, may read it)\n", 1),
    ("an unknown option", ["camctl-record", "-l"], None,
     "camctl-record: unknown option '-l' (camctl-record --help shows the "
     "usage)\n", 2),
    ("a second node", ["camctl-record", "/dev/video2", "/dev/video3"], None,
     "camctl-record: a second node '/dev/video3' (camctl-record --help "
     "shows the usage)\n", 2),
]


def test_recorder_limit(tmp):
    """A menu with more items than a fixture holds is left out, said, and
    the recording ends with status 1; the rest is recorded."""
    fixture = write(os.path.join(tmp, "long.fix"),
                    "hand-written\n"
                    "control 0x00980900 3 0 40000 1 0 0 0 Long\n"
                    "menu-any 0x00980900 Item\n"
                    "control 0x00980901 1 0 9 1 0 0 0 After\n")
    out, err, rc = sim(fixture, ["camctl-record"], tmp)
    check("recorder: a menu longer than a fixture holds",
          (items(out.decode()), err, rc),
          (["fail VIDIOC_G_CROP ENODATA",
            "control 0x00980900 3 0 40000 1 0 0 0x0000 Long",
            "control 0x00980901 1 0 9 1 0 0 0x0000 After"],
           b"camctl-record: menu 0x00980900 has 40001 items, more than the "
           b"fixture can hold: none recorded\n", 1))


def test_recorder_errors(tmp):
    for what, args, fixture, err, status in RECORDER_ERRORS:
        if fixture is None:
            got = run(args, tmp)
        else:
            got = sim(write(os.path.join(tmp, "e.fix"), fixture), args, tmp)
        check("recorder: " + what, got, (b"", err.encode(), status))


FIXTURE_ERRORS = [
    # (what, fixture, stderr after "camctl-sim: FILE:")
    ("an unknown format version", "version 2\ncrop 0 0 1 1\n",
     "1: fixture format version 2 is not known: this camctl-sim reads "
     "version 1"),
    ("a version line after the camera",
     "hand-written\ncrop 0 0 1 1\nversion 1\n",
     "3: the version line must come before every other line but "
     "comments"),
    ("a recording cut short in a control line",
     "version 1\nrecorded\ncontrol 0x00980900 1 0 255",
     "3: missing STEP (the file ends inside this line: the copy is cut "
     "short)"),
    ("a recording cut short in a name",
     "version 1\nrecorded\ncontrol 0x00980900 1 0 255 1 0 0 0x0000 Br\\x4",
     "3: bad escape in NAME (use \\xNN, \\\\ or \\s) (the file ends "
     "inside this line: the copy is cut short)"),
    ("a recording cut short at the end of a line",
     "version 1\nrecorded\ncontrol 0x00980900 1 0 255 1 0 0 0 Brightness\n",
     " the recording is cut short: its end line is missing"),
    ("a line after the end of a recording",
     "version 1\nrecorded\nend\ncontrol 0x00980900 1 0 255 1 0 0 0 B\n",
     "4: 'control' after the end line"),
    ("a hand-edited value that is no number",
     "hand-written\ncontrol 0x00980900 1 0 255 1 0 O 0x0000 Brightness\n",
     "2: VALUE 'O' is not a number"),
    ("a menu item given twice by hand",
     "hand-written\ncontrol 0x00980918 3 0 1 1 0 0 0 Menu\n"
     "menu 0x00980918 0 A\nmenu 0x00980918 1 B\nmenu 0x00980918 0 C\n",
     "5: menu item 0x00980918 index 0 defined twice"),
]


def test_fixture_errors(tmp):
    """The runner reads the fixture before the command runs: a mistake is
    reported with its line and status 99, and the command does not run."""
    for what, text, err in FIXTURE_ERRORS:
        path = write(os.path.join(tmp, "bad.fix"), text)
        check("fixture: " + what,
              sim(path, ["sh", "-c", "echo ran"], tmp),
              (b"", ("camctl-sim: %s:%s\n" % (path, err)).encode(), 99))
    missing = os.path.join(tmp, "missing.fix")
    check("fixture: a file that is not there",
          sim(missing, ["sh", "-c", "echo ran"], tmp),
          (b"", ("camctl-sim: %s: cannot open: No such file or directory\n" %
                 missing).encode(), 99))
    # Edited by hand on another system: CR LF, tabs, comments, blank lines.
    path = write(os.path.join(tmp, "edited.fix"),
                 "# by hand\r\n\r\nversion 1\r\nhand-written\r\n"
                 "\tcontrol 0x00980900\t1 0"
                 " 255 1 128 99 0x0000 Brightness\r\n")
    check("fixture: edited by hand with CR LF and tabs",
          sim(path, ["camctl", "-i", "0x980900"], tmp),
          (b"Id: 0x980900 has value 99\n", b"", 0))


def test_state(tmp):
    sensor = os.path.join(A.fixtures, "sensor.fix")
    state = os.path.join(tmp, "camera.state")
    sim(sensor, ["camctl", "-i", "0x980911", "-v", "100"], tmp,
        "--state", state)
    check("state: a value written is there in the next run",
          sim(sensor, ["camctl", "-i", "0x980911"], tmp, "--state", state),
          (b"Id: 0x980911 has value 100\n", b"", 0))
    check("state: without --state the run keeps values to its end only",
          [sim(sensor, ["sh", "-c", "camctl -i 0x980911 -v 7 >/dev/null;"
                        "camctl -i 0x980911"], tmp)[0],
           sim(sensor, ["camctl", "-i", "0x980911"], tmp)[0]],
          [b"Id: 0x980911 has value 7\n", b"Id: 0x980911 has value 480\n"])
    # A state file from an older recording (no version line, an id this
    # recording lacks): the controls both have take its values, the rest
    # start from the recording.
    old = write(os.path.join(tmp, "old.state"),
                "# camsim state\ncrop 10 10 100 100\nvalue 0x00980911 9\n"
                "value 0x00980999 5\n")
    check("state: an older recording's state file",
          sim(sensor, ["camctl", "-g", "-i", "0x980911"], tmp,
              "--state", old),
          (b"left 10, top 10, width 100, height100\n"
           b"Id: 0x980911 has value 9\n", b"", 0))
    new = write(os.path.join(tmp, "new.state"), "version 7\n")
    check("state: an unknown state version",
          sim(sensor, ["camctl", "-g"], tmp, "--state", new),
          (b"", ("camctl-sim: %s:1: state file version 7 is not known: "
                 "this camctl-sim reads version 1\n" % new).encode(), 99))


def test_shared_state(tmp):
    """Several scripts at once on one state file: each write is read back
    by its own script, and every last write is in the file at the end."""
    ids = ["0x%x" % (0x980900 + n) for n in range(8)]
    camera = write(os.path.join(tmp, "eight.fix"), "hand-written\n" + "".join(
        "control %s 1 0 1000 1 0 0 0 Integer %d\n" % (cid, n)
        for n, cid in enumerate(ids)))
    state = os.path.join(tmp, "shared.state")
    script = ('for v in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do '
              'camctl -i $1 -v $v >/dev/null || exit 1; '
              'camctl -i $1 | grep -q " value $v$" || '
              '{ echo "$1 lost $v"; exit 1; }; done')
    results = [None] * len(ids)

    def one(n):
        results[n] = sim(camera, ["sh", "-c", script, "sh", ids[n]], tmp,
                         "--state", state)

    threads = [threading.Thread(target=one, args=(n,))
               for n in range(len(ids))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check("shared state: every script read back each of its writes",
          results, [(b"", b"", 0)] * len(ids))
    final = sim(camera, ["camctl", "-l"], tmp, "--state", state)[0]
    check("shared state: the last write of each script is kept",
          re.findall(rb" I32 +(-?\d+) ", final), [b"15"] * 8)


def test_guard(tmp):
    """A camctl the library cannot get into is refused before it opens
    anything, wherever it is started from; what the library can get into
    runs against the simulated camera."""
    sensor = os.path.join(A.fixtures, "sensor.fix")
    static = A.static_opener
    refused = ("camctl-sim: %s is linked statically: the simulated camera "
               "cannot answer it, and it would open this machine's real "
               "/dev/video2. Run a camctl built for this machine and linked "
               "dynamically.\n" % static).encode()
    check("guard: a static program as the command",
          sim(sensor, [static], tmp), (b"", refused, 126))
    out, err, rc = sim(sensor, ["sh", "-c", static + "; echo $?"], tmp)
    check("guard: a static program started by a script",
          (out, err.startswith(refused), rc), (b"126\n", True, 0))
    copy = os.path.join(tmp, "renamed")
    with open(static, "rb") as f:
        write(copy, f.read())
    os.chmod(copy, 0o755)
    out, err, rc = sim(sensor, ["sh", "-c", "./renamed"], tmp)
    check("guard: a static camctl under another name",
          (out, err.split(b" is ")[0], rc),
          (b"", b"camctl-sim: ./renamed", 126))
    out, err, rc = sim(sensor, ["env", "-i", A.opener], tmp)
    check("guard: a program started without LD_PRELOAD",
          (out, b"would run without the simulated camera" in err, rc),
          (b"", True, 126))
    check("guard: a dynamic program gets the simulated camera",
          sim(sensor, ["sh", "-c", A.opener], tmp),
          (b"opened /dev/video2: yes\n", b"", 0))
    check("guard: a static program that does not name the device runs",
          sim(sensor, ["sh", "-c", "exec python3 -c 'print(1)'"], tmp)[2], 0)


RUNNER_USAGE = [
    [], ["f.fix"], ["f.fix", "--"], ["--", "true"], ["a", "b", "--", "true"],
    ["f.fix", "--bogus", "--", "true"],
]


def test_runner_usage(tmp):
    usage = (b"Usage: camctl-sim FIXTURE [--state FILE] [--log FILE] "
             b"[--preload-only-unsafe] -- COMMAND [ARG...]\n")
    for args in RUNNER_USAGE:
        check("runner usage: %s" % (" ".join(args) or "(nothing)"),
              run([A.runner] + args, tmp), (b"", usage, 2))
    sensor = os.path.join(A.fixtures, "sensor.fix")
    check("runner: a command that is not there",
          sim(sensor, ["no-such-command"], tmp),
          (b"", b"camctl-sim: no-such-command: No such file or directory\n",
           127))
    check("runner: the command's status is the runner's",
          sim(sensor, ["sh", "-c", "exit 3"], tmp), (b"", b"", 3))
    log = os.path.join(tmp, "requests.log")
    sim(sensor, ["camctl", "-i", "0x980913"], tmp, "--log", log)
    with open(log) as f:
        check("runner: --log keeps the requests", f.read().splitlines(),
              ["open /dev/video2 -> 0",
               "VIDIOC_QUERYCTRL id=0x00980913 -> 0",
               "VIDIOC_G_CTRL id=0x00980913 -> 0 value=16"])


def main():
    global A
    A = arguments(__doc__, ("camctl", "recorder", "runner", "opener",
                            "static-opener", "fixtures"))
    for test in (test_recordings, test_recorder_errors, test_recorder_limit,
                 test_fixture_errors,
                 test_state, test_shared_state, test_guard,
                 test_runner_usage):
        with tempfile.TemporaryDirectory(prefix="camctl-twin.") as tmp:
            test(tmp)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
