#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
#
# The /init of the kernel test's machines (initramfs.py puts it in each
# machine's initrd). It makes vivid's capture node /dev/video2, sources
# the job, /job/job.sh, and sends what the job left in /results back as a
# gzipped tar stream on a channel of its own. /etc/machine.conf, written
# with the initrd, says which kernel this is:
#   kernel=debian   Debian's, its drivers modules listed in the order they
#                   load in /lib/modules/boot.load, vivid's parameters in
#                   vivid_args, the results on a virtio serial port
#   kernel=arm926   the ARM926 kernel, every driver built in, vivid's
#                   parameters on its command line, the results on the
#                   second UART, alignment faults fatal during the job
# The job is sourced with these helpers:
#   run ID CMD...     runs CMD, keeping its standard output, standard error
#                     and exit status in /results/ID.out, .err and .rc
#   reset_drivers     the drivers' controls and crop windows go back to
#                     their defaults (Debian's kernels reload vivid, arm926
#                     unbinds and binds vivid's and vimc's devices), and
#                     /dev/video2 is vivid's again
#   use_driver NAME [INPUT]
#                     /dev/video2 becomes the node of the video device its
#                     driver names NAME in sysfs ("vim2m" on arm926), with
#                     its input INPUT selected (VIDIOC_S_INPUT, by v4l2-ctl);
#                     a sub-device's node ("Sensor A", vimc's) is linked
#                     to, as a udev rule's SYMLINK+="video2" does
# /proc/cpu/alignment is kept in /results/alignment, as it was just after
# the job.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /results
. /etc/machine.conf

# qemu runs with -no-reboot: a reboot ends it (arm926's board has no power
# switch that qemu models, but it can reset).
say() { echo "@@camctl-guest $*"; }
die() { say "failed: $*"; reboot -f; }

use_driver() {
	n=0
	while :; do
		for d in /sys/class/video4linux/*; do
			[ "$(cat $d/name 2>/dev/null)" = "$1" ] || continue
			rm -f /dev/video2
			case ${d##*/} in
			v4l-subdev*)
				ln -s ${d##*/} /dev/video2 ||
					die "ln -s ${d##*/} /dev/video2" ;;
			*)
				mknod /dev/video2 c $(tr : ' ' <$d/dev) ||
					die "mknod /dev/video2 for $1" ;;
			esac
			[ -z "$2" ] || v4l2-ctl -d /dev/video2 -i $2 >/dev/null ||
				die "input $2 of $1"
			return
		done
		n=$((n + 1))
		[ $n -le 500 ] || die "no video device named $1"
		usleep 10000
	done
}
run() {
	id=$1
	shift
	"$@" </dev/null >/results/$id.out 2>/results/$id.err
	echo $? >/results/$id.rc
}

case $kernel in
debian)
	load_drivers() {
		for m in $(cat /lib/modules/boot.load); do
			[ $m = vivid ] && continue
			insmod /lib/modules/$m.ko || die "insmod $m"
		done
		insmod /lib/modules/vivid.ko $vivid_args || die "insmod vivid"
	}
	reset_drivers() {
		rmmod vivid || die "rmmod vivid"
		insmod /lib/modules/vivid.ko $vivid_args || die "insmod vivid"
		use_driver vivid-000-vid-cap
	}
	before_job() { :; }
	results_port() {
		port=
		for p in /sys/class/virtio-ports/*; do
			[ "$(cat $p/name 2>/dev/null)" = results ] &&
				port=/dev/${p##*/}
		done
	}
	;;
arm926)
	load_drivers() { :; }
	reset_drivers() {
		for d in vivid vimc; do
			p=/sys/bus/platform/drivers/$d
			[ -d $p ] || continue
			echo $d.0 >$p/unbind || die "unbind $d"
			echo $d.0 >$p/bind || die "bind $d"
		done
		use_driver vivid-000-vid-cap
	}
	before_job() {
		echo 4 >/proc/cpu/alignment || die "alignment mode 4"
	}
	# Raw: no line discipline between the tar stream and the wire.
	results_port() {
		port=/dev/ttyAMA1
		stty -F $port raw -echo || die "stty $port"
	}
	;;
*)
	die "no kernel named in /etc/machine.conf"
	;;
esac

load_drivers
use_driver vivid-000-vid-cap
say ready
before_job
. /job/job.sh
[ -r /proc/cpu/alignment ] && cat /proc/cpu/alignment >/results/alignment
say job done

results_port
[ -n "$port" ] || die "no results port"
tar -c -z -f - -C /results . >$port || die "sending results"
say sent
reboot -f
