#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs an ARM camctl binary against uvcvideo, the USB webcam driver.

    python3 run_uvc_test.py --cache DIR [--machine NAME] [--update]
        [--host-camctl CAMCTL --host-sim LIBCAMSIM] TRANSCRIPT NAME=BINARY

Boots an ARM Linux machine once (machine.py) with an emulated USB webcam
(usb_camera.py): uvcvideo bound to a UVC gadget on dummy_hcd, whose answers
come from uvc-camera.c. Each scenario of TRANSCRIPT plugs in a camera with
the settings it names, makes /dev/video2 one of the camera's two nodes, runs
its command lines with the binary, unmodified, and unplugs the camera; every
byte of standard output and standard error, every exit status and every
value the camera was sent is compared with the transcript.

TRANSCRIPT, written to be read and refreshed on purpose:

  # ...              a comment (also blank lines), kept as it is
  === TITLE          a scenario, with a camera of its own
  camera: SETTING... the camera's settings (uvc-camera.c), the scenario's
                     first line
  fixture: CAPTURE METADATA
                     the simulated camera's fixtures (tests/fixtures) that
                     stand for this camera's two nodes
  node: NODE         from here on /dev/video2 is the camera's capture
                     (the start) or metadata node
  unplug: before the first request
                     the next step's camera is unplugged once camctl has
                     opened /dev/video2, before its first request
  $ camctl ARGS      a step: the binary with ARGS
  > LINE             its standard output, a line each ("> " then the text,
                     ">" alone for an empty line)
  ! LINE             its standard error, alike
  written: CONTROL V the camera was sent V for CONTROL during the step
  status: N          the step's exit status, when it is not 0

Standard error is written in glibc's words; a musl binary is held to
musl's. With --update the lines under each step are written anew from what
the binary and the camera did; read the diff before committing it.

Besides the transcript, every value camctl confirms having written must
have reached the camera in that step: nothing reported as written may be
lost. With --host-camctl and --host-sim, the first scenarios, whose camera
answers everything, are also dumped as fixtures in the guest and their
command lines, crop aside, run on the host against the simulated camera
with those fixtures, which must print the same bytes (sim_compare.py).

Exit status: 0 when the runs match the transcript, 1 when not, 77 when the
machine, the binary's C library or (when asked for) the comparison with
the simulated camera cannot be had.
"""

import argparse
import difflib
import os
import re
import sys
import tempfile

import machine
import run_kernel_test
import sim_compare
import usb_camera

# strerror's words that differ between the C libraries, for the errors
# uvcvideo gives.
MUSL_WORDS = {
    "Inappropriate ioctl for device": "Not a tty",
    "Numerical result out of range": "Result not representable",
    "Input/output error": "I/O error",
    "Connection timed out": "Operation timed out",
}
# The controls uvc-camera has, by the ids camctl writes them with.
CONTROLS = {0x00980900: "brightness", 0x009A0901: "exposure"}
SET = re.compile(r"^Set id: (0x[0-9a-f]+) to value -?\d+$", re.M)
# What the camera logs when it is sent a value.
WRITTEN = re.compile(r"^(\w+) set (-?\d+)$", re.M)
STEP_MARK = "@@ step "
UNPLUGGED = "unplug: before the first request"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                        "fixtures")
# Settings of a camera that answers everything: such scenarios are
# compared with the simulated camera.
FAULTS = ("silent=", "unplug=", "stall=")

# The guest's side: make the gadget once, then plug and unplug cameras.
# uvcvideo names both its nodes after the camera (product string, then the
# function's); the capture node has index 0, the metadata node index 1.
GUEST = r"""
UVC_NAME="USB Camera: UVC Camera"
node_dir() {
	for d in /sys/class/video4linux/*; do
		[ "$(cat $d/name 2>/dev/null)" = "$1" ] &&
			[ "$(cat $d/index 2>/dev/null)" = "$2" ] && echo $d
	done
}
wait_node() {
	n=0
	while [ -z "$(node_dir "$1" $2)" ]; do
		n=$((n + 1))
		[ $n -le 1000 ] || die "no video node $1 $2"
		usleep 10000
	done
}
uvc_setup() {
	for m in $UVC_MODULES; do
		[ -e /lib/modules/$m.ko ] || continue
		insmod /lib/modules/$m.ko || die "insmod $m"
	done
	mount -t configfs none /sys/kernel/config || die "mount configfs"
	g=/sys/kernel/config/usb_gadget/camera
	mkdir $g $g/strings/0x409 $g/configs/c.1 || die "gadget"
	echo 0x1d6b >$g/idVendor
	echo 0x0104 >$g/idProduct
	echo camctl >$g/strings/0x409/manufacturer
	echo "USB Camera" >$g/strings/0x409/product
	echo 1 >$g/strings/0x409/serialnumber
	f=$g/functions/uvc.0
	mkdir $f $f/control/header/h || die "uvc function"
	for c in fs ss; do ln -s $f/control/header/h $f/control/class/$c/h; done
	# A frame's attributes, its interval too, before the header links it;
	# the header must be called h; links by absolute paths.
	u=$f/streaming/uncompressed/u/360p
	mkdir -p $u || die "uvc frame"
	echo 640 >$u/wWidth
	echo 360 >$u/wHeight
	echo 460800 >$u/dwMaxVideoFrameBufferSize
	echo 333333 >$u/dwDefaultFrameInterval
	echo 333333 >$u/dwFrameInterval
	mkdir $f/streaming/header/h || die "uvc streaming header"
	ln -s $f/streaming/uncompressed/u $f/streaming/header/h/u
	for c in fs hs ss; do
		ln -s $f/streaming/header/h $f/streaming/class/$c/h
	done
	ln -s $f $g/configs/c.1/uvc.0
	echo dummy_udc.0 >$g/UDC || die "bind the gadget"
	wait_node dummy_udc 0
	d=$(node_dir dummy_udc 0)
	gadget=/dev/${d##*/}
}
plug() {
	log=/results/$1.camera
	read t0 rest </proc/uptime
	shift
	/job/uvc-camera $gadget "$@" >>$log 2>&1 &
	camera=$!
	wait_node "$UVC_NAME" 0
	wait_node "$UVC_NAME" 1
	use_node capture
	read t1 rest </proc/uptime
	echo "$t0 $t1" >$log.time
}
use_node() {
	d=$(node_dir "$UVC_NAME" $([ $1 = metadata ] && echo 1 || echo 0))
	rm -f /dev/video2
	mknod /dev/video2 c $(tr : ' ' <$d/dev) || die "mknod /dev/video2"
}
unplug() {
	kill $camera 2>/dev/null
	wait $camera
	n=0
	while [ -n "$(node_dir "$UVC_NAME" 0)$(node_dir "$UVC_NAME" 1)" ]; do
		n=$((n + 1))
		[ $n -le 1000 ] || die "the camera stays"
		usleep 10000
	done
}
unplugged_step() {
	id=$1
	shift
	gone=$(node_dir "$UVC_NAME" 0)
	gone="kill $camera; while [ -e $gone ]; do usleep 10000; done"
	step $id /job/at-first-request "$gone" "$@"
}
step() {
	echo "@@ step $1" >>$log
	read t0 rest </proc/uptime
	run "$@"
	read t1 rest </proc/uptime
	echo "$t0 $t1" >/results/$1.time
}
"""


class Step:
    def __init__(self, args, node, unplugged, comments):
        self.args = args
        self.node = node
        self.unplugged = unplugged  # before the first request
        self.comments = comments  # the lines above it, for --update
        self.out = self.err = ""
        self.status = 0
        self.written = []  # (control, value)


class Scenario:
    def __init__(self, title):
        self.title = title
        self.settings = None
        self.fixtures = None  # (capture, metadata) in tests/fixtures
        self.steps = []
        self.intro = []  # the lines above its first step, for --update

    def faulty(self):
        """Whether the camera fails in this scenario."""
        return any(x.startswith(FAULTS) for x in self.settings) or \
            any(step.unplugged for step in self.steps)


def parse(path):
    """The scenarios of the transcript at PATH, and its header lines."""
    header, scenarios = [], []
    node = "capture"
    comments = []
    unplugged = False
    with open(path) as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (path, number)
        s = scenarios[-1] if scenarios else None
        step = s.steps[-1] if s and s.steps else None
        if line.startswith("=== "):
            if any(comments):
                raise SystemExit("%s: comments after the last step" % where)
            comments = []
            scenarios.append(Scenario(line[4:]))
            node = "capture"
        elif not s:
            header.append(line)
        elif line.startswith("camera:") and s.settings is None:
            s.settings = line[len("camera:"):].split()
            s.intro.append(line)
        elif s.settings is None:
            raise SystemExit("%s: a scenario starts with its camera" % where)
        elif line.startswith("fixture: ") and not s.steps and \
                len(line.split()) == 3:
            s.fixtures = [os.path.join(FIXTURES, f) for f in line.split()[1:]]
            s.intro.append(line)
        elif line.startswith("node: ") and line[6:] in ("capture",
                                                        "metadata"):
            node = line[6:]
        elif line == UNPLUGGED:
            unplugged = True
        elif line.startswith("$ camctl"):
            s.steps.append(Step(line[len("$ camctl"):].strip(), node,
                                unplugged, comments))
            comments = []
            unplugged = False
        elif step and (line.startswith("> ") or line == ">"):
            step.out += line[2:] + "\n"
        elif step and (line.startswith("! ") or line == "!"):
            step.err += line[2:] + "\n"
        elif step and line.startswith("written: "):
            control, value = line[9:].split()
            step.written.append((control, int(value)))
        elif step and line.startswith("status: "):
            step.status = int(line[8:])
        elif line.startswith("#") or not line:
            if not s.steps:
                s.intro.append(line)
            else:
                comments.append(line)
        else:
            raise SystemExit("%s: cannot read %r" % (where, line))
    return header, scenarios


def camera_writes(log, index):
    """What the camera logged as sent during step INDEX of its log."""
    parts = log.split(STEP_MARK)
    for part in parts[1:]:
        number, _, rest = part.partition("\n")
        if number.strip().endswith(".%02d" % index):
            return [(c, int(v)) for c, v in WRITTEN.findall(rest)]
    return []


def musl_text(text):
    for glibc, musl in MUSL_WORDS.items():
        text = text.replace(": %s\n" % glibc, ": %s\n" % musl)
    return text


def as_lines(prefix, text):
    lines = [prefix + l if l else prefix.rstrip() for l in
             text.split("\n")[:-1]]
    if text and not text.endswith("\n"):
        lines.append("%s%s" % (prefix, text.split("\n")[-1]))
        lines.append("# (no newline at the end of the line above)")
    return lines


def check_step(label, step, got, musl):
    """Prints a line for STEP, GOT its (stdout, stderr, status, written);
    returns True when it passed."""
    out, err, status, written = got
    expected_err = musl_text(step.err) if musl else step.err
    problems = []
    if status != step.status:
        problems.append("status %s, expected %d" % (status, step.status))
    for what, exp, have in (("stdout", step.out, out),
                            ("stderr", expected_err, err),
                            ("written", "".join("%s %d\n" % w for w in
                                                step.written),
                             "".join("%s %d\n" % w for w in written))):
        if exp != have:
            diff = difflib.unified_diff(exp.splitlines(True),
                                        have.splitlines(True),
                                        "expected " + what, "got " + what,
                                        n=1)
            problems.append(what + " differs:\n" +
                            run_kernel_test.show("".join(diff).rstrip("\n")))
    # Every value confirmed must have reached the camera.
    confirmed = [CONTROLS.get(int(i, 16), i) for i in SET.findall(out)]
    sent = [c for c, _ in written]
    for control in confirmed:
        if control in sent:
            sent.remove(control)
        else:
            problems.append("camctl confirmed a write of %s that the camera "
                            "never got" % control)
    print("%s %s: camctl %s" % ("ok  " if not problems else "FAIL", label,
                                step.args))
    for p in problems:
        print("     " + p)
    return not problems


def seconds(run, id):
    """How long what the job timed as ID took, as " (N s)", or ""."""
    times = run.files.get(id + ".time", b"").split()
    if len(times) != 2:
        return ""
    return " (%.1f s)" % (float(times[1]) - float(times[0]))


def control_lines(text):
    """The control and menu lines of a fixture, their fields apart."""
    return [" ".join(l.split()) for l in text.splitlines()
            if l.startswith(("control ", "menu "))]


def against_fixtures(label, run, prefix, s, a):
    """Every step of scenario S, crop included, against the simulated
    camera with the scenario's own fixtures, whose control and menu lines
    must be the ones the driver's dump under PREFIX gives. Prints a line per
    check; returns (checks, failed ones)."""
    dumped = run.files.get(prefix + ".fixture.out", b"").decode()
    with open(s.fixtures[0]) as f:
        kept = f.read()
    checks, failed = 1, 0
    if control_lines(dumped) != control_lines(kept):
        diff = difflib.unified_diff(
            [l + "\n" for l in control_lines(kept)],
            [l + "\n" for l in control_lines(dumped)],
            s.fixtures[0], "what the driver answered", n=1)
        print("FAIL %s: %s is not what the driver answers:\n%s" %
              (label, os.path.basename(s.fixtures[0]),
               run_kernel_test.show("".join(diff).rstrip("\n"))))
        failed += 1
    else:
        print("ok   %s: %s is what the driver answers" %
              (label, os.path.basename(s.fixtures[0])))
    with tempfile.TemporaryDirectory(prefix="camctl-sim-") as tmp:
        for i, step in enumerate(s.steps):
            fixture = s.fixtures[step.node == "metadata"]
            state = os.path.join(tmp, os.path.basename(fixture))
            problems = sim_compare.differences(
                run.result("%s.%02d" % (prefix, i)),
                sim_compare.run_simulated(a.host_camctl, a.host_sim,
                                          fixture, state, step.args))
            print("%s %s: camctl %s" % ("ok  " if not problems else "FAIL",
                                        label, step.args))
            for p in problems:
                print("     " + p)
            checks += 1
            failed += bool(problems)
    return checks, failed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", required=True)
    ap.add_argument("--machine", choices=sorted(machine.MACHINES),
                    default="armmp")
    ap.add_argument("--update", action="store_true",
                    help="write the transcript anew from what the runs did")
    ap.add_argument("--host-camctl", metavar="PATH")
    ap.add_argument("--host-sim", metavar="PATH")
    ap.add_argument("transcript")
    ap.add_argument("binary", metavar="NAME=BINARY")
    a = ap.parse_args()
    m = machine.MACHINES[a.machine]
    name, _, path = a.binary.partition("=")
    if not path or not re.fullmatch(r"[\w.-]+", name):
        ap.error("expected NAME=BINARY, got %r" % a.binary)
    if not os.path.isfile(path):
        print("SKIPPED %s: no binary at %s (build that preset first)" %
              (name, path))
        return machine.SKIP
    problem = run_kernel_test.unfit(m, path)
    if problem:
        print("%s %s: %s" % (problem[0], name, problem[1]))
        return 1 if problem[0] == "FAIL" else machine.SKIP
    musl = run_kernel_test.c_library(path) == "musl"
    header, scenarios = parse(a.transcript)

    tmp = tempfile.TemporaryDirectory(prefix="camctl-uvc-")
    put = {"/job/%s/camctl" % name: os.path.abspath(path)}
    skipped = []
    try:
        put.update(usb_camera.build_programs(tmp.name, m.elf[1]))
    except machine.Unavailable as e:
        print("SKIPPED: " + str(e))
        return machine.SKIP
    except RuntimeError as e:
        print("FAIL: " + str(e))
        return 1
    compare = False
    if a.host_camctl and a.host_sim and not musl:
        try:
            put[sim_compare.DUMP_GUEST] = sim_compare.build_dump(tmp.name)
            compare = True
        except sim_compare.Unavailable as e:
            skipped.append("simulator")
            print("SKIP simulated camera: %s" % e)

    job = [GUEST.replace("$UVC_MODULES",
                         " ".join(usb_camera.MODULES + ["dummy_hcd"])),
           "uvc_setup"]
    for n, s in enumerate(scenarios):
        prefix = "%s.uvc%d" % (name, n)
        job.append("plug %s %s" % (prefix, " ".join(s.settings)))
        node = "capture"
        if compare and not s.faulty():
            job.append("run %s.fixture %s" % (prefix, sim_compare.DUMP_GUEST))
        for i, step in enumerate(s.steps):
            if step.node != node:
                job.append("use_node " + step.node)
                node = step.node
            job.append("%s %s.%02d /job/%s/camctl %s" %
                       ("unplugged_step" if step.unplugged else "step",
                        prefix, i, name, step.args))
        job.append("unplug")
    job = "".join(l + "\n" for l in job)

    run = run_kernel_test.boot(a.cache, m, job, put)
    if isinstance(run, int):
        return run

    failures = total = 0
    lines = header[:]
    for n, s in enumerate(scenarios):
        prefix = "%s.uvc%d" % (name, n)
        log = run.files.get(prefix + ".camera", b"").decode("utf-8",
                                                             "replace")
        lines.append("=== " + s.title)
        lines += s.intro
        took = seconds(run, prefix + ".camera")
        print("     %s: %s: the camera was there%s" % (name, s.title, took))
        node = "capture"
        for i, step in enumerate(s.steps):
            out, err, status = run.result("%s.%02d" % (prefix, i))
            out = out.decode("utf-8", "replace")
            err = err.decode("utf-8", "replace")
            got = (out, err, status, camera_writes(log, i))
            took = seconds(run, "%s.%02d" % (prefix, i))
            if not check_step("%s: %s%s" % (name, s.title, took), step, got,
                              musl):
                failures += 1
            total += 1
            lines += step.comments
            if step.node != node:
                lines.append("node: " + step.node)
                node = step.node
            if step.unplugged:
                lines.append(UNPLUGGED)
            lines.append("$ camctl " + step.args)
            lines += as_lines("> ", out)
            lines += as_lines("! ", err)
            lines += ["written: %s %d" % w for w in got[3]]
            if status != 0:
                lines.append("status: %s" % status)
        lines.append("")
        if compare and "%s.fixture" % prefix + ".rc" in run.files:
            label = "%s: simulated %s" % (name, s.title)
            if s.fixtures:
                c, f = against_fixtures(label, run, prefix, s, a)
            else:
                seq = [(st.args, None, None, None) for st in s.steps]
                c, f = sim_compare.compare(
                    label, run, prefix, seq, "%s.%s.uvc%d.fix" %
                    (a.machine, name, n), a.host_camctl, a.host_sim,
                    keep_state=True)
            total += c
            failures += f
    if m.alignment_fatal:
        failures += run_kernel_test.check_alignment(run)
        total += 1
    while lines and lines[-1] == "":
        lines.pop()
    if a.update:
        if musl:
            print("--update takes glibc's words: give a glibc binary")
            return 1
        with open(a.transcript, "w") as f:
            f.write("\n".join(lines) + "\n")
        print("wrote %s" % a.transcript)
    print("%d passed, %d failed" % (total - failures, failures))
    if failures and not a.update:
        return 1
    return machine.SKIP if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
