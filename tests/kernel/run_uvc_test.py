#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Runs an ARM camctl binary against uvcvideo, the USB webcam driver.

    python3 run_uvc_test.py --cache DIR [--machine NAME] [--readelf READELF]
        [--update] [--recorder CAMCTL_RECORD --host-camctl CAMCTL
         --host-runner CAMCTL_SIM] NAME=BINARY

Boots an ARM Linux machine once (machines.py) with an emulated USB webcam
(usb_camera.py): uvcvideo bound to a UVC gadget on dummy_hcd, whose answers
come from uvc-camera.c. Each scenario of uvcvideo.runs plugs in a camera
with the settings it names, makes /dev/video2 one of the camera's two
nodes, runs its command lines with the binary, unmodified, as camctl from
the PATH, and unplugs the camera. What they print and what the camera was
sent are held to what the transcript expected/uvcvideo holds for the
machine (format and matching: transcript.py), whose "= CONTROL VALUE"
lines are the values the camera was sent during a run; --update writes
the machine's lines anew from a glibc binary's runs.

uvcvideo.runs, besides comments (blank lines and "#" lines):

  === TITLE          a scenario, with a camera of its own
  camera: SETTING... the camera's settings (uvc-camera.c); the scenario's
                     first line
  fixture: CAPTURE METADATA
                     the simulated camera's fixtures (tests/fixtures) that
                     stand for this camera's two nodes
  node: NODE         from here on /dev/video2 is the camera's capture
                     (the start) or metadata node
  unplug: before the first request
                     the next command line's camera is unplugged once
                     camctl has opened /dev/video2, before its first
                     request
  camctl ARGS        a command line
  v4l2-ctl ARGS      a command line of Debian's v4l2-ctl

Besides the transcript, every value camctl confirms having written must
have reached the camera in that run: nothing reported as written may be
lost. With --recorder, --host-camctl and --host-runner, the scenarios whose
camera does not fail are also recorded in the guest with the shipped
recorder (camctl-record --probe), and their command lines run on the
host through the runner on those recordings, which must print what the
transcript holds; a scenario with fixtures of its own runs every command
line against them, and their control and menu lines must be what the
driver answered, on the kernels whose uvcvideo they were recorded from
(FIXTURE_SERIES); on the others, its recording stands in for them.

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

import arm926_kernel
import machines
import run_kernel_test
import sim_compare
import transcript
import usb_camera
from cache import SKIP

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = machines.WEBCAM_DRIVER
RUNS = transcript.runs_path(DRIVER)
FIXTURES = os.path.join(HERE, "..", "fixtures")
# The controls uvc-camera has, by the ids camctl writes them with.
CONTROLS = {0x00980900: "brightness", 0x009A0901: "exposure"}
SET = re.compile(r"^Set id: (0x[0-9a-f]+) to value -?\d+$", re.M)
# What the camera logs when it is sent a value, and the transcript's line
# for it.
WRITTEN = re.compile(r"^(\w+) set (-?\d+)$", re.M)
SENT = "= %s %s"
STEP_MARK = "@@ step "
UNPLUGGED = "unplug: before the first request"
# Settings of a camera that fails.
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
	# Debian's kernels: the modules in their order; none on arm926
	for m in $(cat /lib/modules/camera.load 2>/dev/null); do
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
	usbdev=$(grep -l "^USB Camera\$" /sys/bus/usb/devices/*/product)
	usbdev=${usbdev%/product}
	[ -n "$usbdev" ] || die "no USB device for the camera"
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
	while [ -e $usbdev ] ||
		[ -n "$(node_dir "$UVC_NAME" 0)$(node_dir "$UVC_NAME" 1)" ]; do
		n=$((n + 1))
		[ $n -le 1000 ] || die "the camera stays"
		usleep 10000
	done
}
# A run on a camera that leaves the bus: camctl waits at its exit until
# the camera is gone, as uvcvideo can oops when the last file is closed
# during the disconnection. held_step first|- ID CMD...: with "first", the
# camera is unplugged once camctl has opened /dev/video2, before its first
# request.
held_step() {
	gone="while [ -e $usbdev ]; do usleep 10000; done"
	first=
	[ $1 = first ] && first="kill $camera; $gone"
	id=$2
	shift 2
	step $id /job/held-run "$first" \
		"if grep -q '^left the bus' $log; then $gone; fi" "$@"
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
    def __init__(self, command, node, unplugged):
        self.command = command  # "camctl ARGS"
        self.node = node  # "capture" or "metadata"
        self.unplugged = unplugged  # before the first request


class Scenario:
    def __init__(self, title):
        self.title = title
        self.settings = None
        self.fixtures = None  # (capture, metadata) in tests/fixtures
        self.steps = []

    def faulty(self):
        """Whether the camera fails in this scenario."""
        return any(x.startswith(FAULTS) for x in self.settings) or \
            self.leaves()

    def leaves(self):
        """Whether the camera leaves the bus during a run."""
        return any(x.startswith("unplug=") for x in self.settings) or \
            any(step.unplugged for step in self.steps)


def read_scenarios(path):
    """The scenarios of the runs file at PATH."""
    scenarios = []
    node, unplugged = "capture", False
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        s = scenarios[-1] if scenarios else None
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("=== "):
            scenarios.append(Scenario(line[4:]))
            node = "capture"
        elif s and s.settings is None and line.startswith("camera:"):
            s.settings = line[len("camera:"):].split()
        elif s and s.settings is None:
            raise transcript.Error("%s:%d: a scenario starts with its camera"
                                   % (os.path.basename(path), number))
        elif line.startswith("fixture: ") and not s.steps and \
                len(line.split()) == 3:
            s.fixtures = [os.path.join(FIXTURES, f) for f in line.split()[1:]]
        elif line in ("node: capture", "node: metadata"):
            node = line[6:]
        elif line == UNPLUGGED:
            unplugged = True
        elif line.split()[0] in transcript.PROGRAMS:
            s.steps.append(Step(line, node, unplugged))
            unplugged = False
        else:
            raise transcript.Error("%s:%d: not a scenario, a camera, a node "
                                   "or a command line" %
                                   (os.path.basename(path), number))
    return scenarios


def camera_writes(log, id):
    """The transcript lines of what the camera logged as sent during the
    run ID."""
    for part in log.split(STEP_MARK)[1:]:
        mark, _, rest = part.partition("\n")
        if mark.strip() == id:
            return [SENT % w for w in WRITTEN.findall(rest)]
    return []


def lost_writes(got):
    """The controls camctl confirmed writing in the Run GOT that the camera
    was not sent in it."""
    out = "\n".join(l[2:] for l in got.lines if l.startswith("> "))
    sent = [l.split()[1] for l in got.lines if l.startswith("= ")]
    lost = []
    for cid in SET.findall(out):
        control = CONTROLS.get(int(cid, 16), cid)
        if control in sent:
            sent.remove(control)
        else:
            lost.append(control)
    return lost


def printed_only(runs):
    """RUNS without the lines of what the camera was sent, which the
    simulated camera does not tell."""
    return [transcript.Run(r.command, [l for l in r.lines
                                       if not l.startswith("= ")], r.status)
            for r in runs]


def seconds(run, id):
    """How long what the job timed as ID took, as " (N s)", or ""."""
    times = run.files.get(id + ".time", b"").split()
    if len(times) != 2:
        return ""
    return " (%.1f s)" % (float(times[1]) - float(times[0]))


# The kernel series whose uvcvideo the fixtures of tests/fixtures were
# recorded from: there they must be what the driver answers. 5.10's names
# Auto Exposure "Exposure, Auto" and has no class controls, 7.2's flags
# every control 0x1000: there the runs are replayed on the recording made
# in the guest, as for a scenario without fixtures.
FIXTURE_SERIES = ("6.1", "6.12")


def series(m):
    """The kernel series machine M boots: "6.1", "5.10"..."""
    if m.kernel:
        return m.kernel.series
    return arm926_kernel.KERNEL_SOURCE[len("linux-source-"):]


def control_lines(text):
    """The control and menu lines of a fixture, their fields apart."""
    return [" ".join(l.split()) for l in text.splitlines()
            if l.startswith(("control ", "menu "))]


def against_fixtures(label, run, prefix, s, expected, a, own):
    """Every run of scenario S, crop included, against the simulated camera
    with the scenario's own fixtures, whose control and menu lines must be
    the ones the driver's dump under PREFIX gives where they are the OWN
    kernel's (FIXTURE_SERIES); elsewhere that dump stands in for the
    capture node's. What they print must be the transcript's runs
    EXPECTED. Prints a line per check; returns (checks, failed ones)."""
    dumped = run.files.get(prefix + ".fixture.out", b"").decode()
    with open(s.fixtures[0]) as f:
        kept = f.read()
    checks, failed = 1, 0
    name = os.path.basename(s.fixtures[0])
    fixtures = list(s.fixtures)
    if not own:
        rc = run.result(prefix + ".fixture")[2]
        fixtures[0] = "%s.%s.fix" % (a.machine, prefix)
        with open(fixtures[0], "w") as f:
            f.write(dumped)
        print("%s %s: %s is not of this kernel's uvcvideo: recorded, "
              "status %s" % ("ok  " if rc == 0 else "FAIL", label, name, rc))
        failed += rc != 0
    elif control_lines(dumped) != control_lines(kept):
        diff = difflib.unified_diff(
            [l + "\n" for l in control_lines(kept)],
            [l + "\n" for l in control_lines(dumped)],
            name, "what the driver answered", n=1)
        print("FAIL %s: %s is not what the driver answers:\n%s" %
              (label, name, run_kernel_test.show("".join(diff).rstrip())))
        failed += 1
    else:
        print("ok   %s: %s is what the driver answers" % (label, name))
    with tempfile.TemporaryDirectory(prefix="camctl-sim-") as tmp:
        for step, want in zip(s.steps, printed_only(expected)):
            fixture = fixtures[step.node == "metadata"]
            state = os.path.join(tmp, os.path.basename(fixture))
            failed += not sim_compare.check_simulated(
                label, want, a.host_camctl, a.host_runner, fixture, state)
            checks += 1
    return checks, failed


def scenario_prefix(name, n):
    """Where the guest keeps scenario N's results for build NAME:
    NAME.uvcN, which the job writes and the checks read back."""
    return "%s.uvc%d" % (name, n)


def job_text(name, scenarios, compare):
    """The guest's job: the gadget, then each scenario's camera and runs.
    Each run's results are NAME.uvcN.MM in /results."""
    job = [GUEST, "uvc_setup"]
    for n, s in enumerate(scenarios):
        prefix = scenario_prefix(name, n)
        job.append("plug %s %s" % (prefix, " ".join(s.settings)))
        node = "capture"
        if compare and not s.faulty():
            job.append("run %s.fixture %s" %
                       (prefix, sim_compare.RECORD))
        for i, step in enumerate(s.steps):
            if step.node != node:
                job.append("use_node " + step.node)
                node = step.node
            # camctl from the PATH, as users run it; v4l2-ctl from /usr/bin.
            how = "step"
            if s.leaves():
                how = "held_step %s" % ("first" if step.unplugged else "-")
            job.append("%s %s.%02d env PATH=/job/%s:/bin:/usr/bin %s" %
                       (how, prefix, i, name, step.command))
        job.append("unplug")
    return "".join(l + "\n" for l in job)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", required=True)
    ap.add_argument("--machine", choices=sorted(machines.MACHINES),
                    default="armmp")
    ap.add_argument("--readelf", default="readelf",
                    help="the readelf that tells what the binary is")
    ap.add_argument("--update", action="store_true",
                    help="write the transcript anew from the runs")
    ap.add_argument("--recorder", metavar="PATH")
    ap.add_argument("--host-camctl", metavar="PATH")
    ap.add_argument("--host-runner", metavar="PATH")
    ap.add_argument("binary", metavar="NAME=BINARY")
    a = ap.parse_args()
    m = machines.MACHINES[a.machine]
    name, _, path = a.binary.partition("=")
    if not path or not re.fullmatch(r"[\w.-]+", name):
        ap.error("expected NAME=BINARY, got %r" % a.binary)
    try:
        scenarios = read_scenarios(RUNS)
        expected = transcript.read(DRIVER, m.name)
    except (transcript.Error, OSError, ValueError) as e:
        print("FAIL: %s" % e)
        return 1
    if not os.path.isfile(path):
        print("SKIPPED %s: no binary at %s (build that preset first)" %
              (name, path))
        return SKIP
    elf = run_kernel_test.readelf(a.readelf, path)
    problem = run_kernel_test.unfit(m, path, elf)
    if problem:
        print("%s %s: %s" % (problem[0], name, problem[1]))
        return 1 if problem[0] == "FAIL" else SKIP
    glibc = run_kernel_test.c_library(elf) == "glibc"
    if a.update and not glibc:
        print("FAIL: --update needs a glibc binary, whose words the "
              "transcript holds")
        return 1

    tmp = tempfile.TemporaryDirectory(prefix="camctl-uvc-")
    put = {"/job/%s/camctl" % name: os.path.abspath(path)}
    skipped = []
    programs = run_kernel_test.attempt(usb_camera.build_programs, tmp.name,
                                       m.elf[1])
    if isinstance(programs, int):
        return programs
    put.update(programs)
    compare = False
    if a.recorder and a.host_camctl and a.host_runner and glibc:
        absent = [p for p in (a.recorder, a.host_camctl, a.host_runner)
                  if not os.path.isfile(p)]
        if absent:
            skipped.append("simulator")
            print("SKIP simulated camera: no %s (build the musl and "
                  "host trees)" % " or ".join(absent))
        else:
            put[sim_compare.RECORDER_GUEST] = os.path.abspath(a.recorder)
            compare = True

    run = run_kernel_test.boot(a.cache, m, job_text(name, scenarios, compare),
                               put)
    if isinstance(run, int):
        return run

    # What came back, as the transcript's runs, in the order of the file.
    got, where = [], []
    for n, s in enumerate(scenarios):
        prefix = scenario_prefix(name, n)
        log = run.files.get(prefix + ".camera", b"").decode("utf-8",
                                                             "replace")
        print("     %s: %s: the camera was there%s" %
              (name, s.title, seconds(run, prefix + ".camera")))
        for i, step in enumerate(s.steps):
            id = "%s.%02d" % (prefix, i)
            r = transcript.recorded(step.command, *run.result(id))
            r.lines += camera_writes(log, id)
            got.append(r)
            where.append((s, id))
    if a.update:
        transcript.write(DRIVER, m.name, got, machines.running(DRIVER),
                         "run_uvc_test.py")
        expected = transcript.read(DRIVER, m.name)
        print("wrote %s" % transcript.path(DRIVER))

    failures = total = 0
    for want, have, (s, id) in zip(expected + [None] * len(got), got, where):
        if want is None or want.command != have.command:
            want = transcript.Run("(not this run in the transcript)")
        diff = transcript.differences(want, have, exact_errors=glibc)
        lost = lost_writes(have)
        # camctl ends with 0 or 1, whatever the camera does; anything else
        # (a signal, the test's own tools failing) is no result of its.
        odd = have.command.split()[0] == "camctl" and \
            have.status not in (0, 1)
        print("%s %s: %s: %s%s" % ("FAIL" if diff or lost or odd else "ok  ",
                                   name, s.title, have.command,
                                   seconds(run, id)))
        if diff:
            print(run_kernel_test.show("\n".join(diff)))
        for control in lost:
            print("     camctl confirmed a write of %s that the camera never "
                  "got" % control)
        if odd:
            print("     status %s, which camctl never gives" % have.status)
        failures += bool(diff or lost or odd)
        total += 1
    if len(expected) != len(got):
        print("FAIL: the transcript has %d runs, %s %d" %
              (len(expected), os.path.basename(RUNS), len(got)))
        failures += 1
    first = 0
    for n, s in enumerate(scenarios):
        runs = expected[first:first + len(s.steps)]
        first += len(s.steps)
        prefix = scenario_prefix(name, n)
        if not compare or s.faulty():
            continue
        label = "%s: simulated %s" % (name, s.title)
        if s.fixtures:
            c, f = against_fixtures(label, run, prefix, s, runs, a,
                                    series(m) in FIXTURE_SERIES)
        else:
            c, f = sim_compare.compare(
                label, run, prefix, printed_only(runs), "%s.%s.fix" %
                (a.machine, prefix), a.host_camctl, a.host_runner,
                keep_state=True)
        total += c
        failures += f
    if m.alignment_fatal:
        failures += run_kernel_test.check_alignment(run)
        total += 1
    if run_kernel_test.summary(total, failures, glibc, a.update):
        return 1
    return SKIP if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
