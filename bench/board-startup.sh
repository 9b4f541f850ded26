#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What camctl costs to start and answer on a 32-bit ARM board, against the
# cost of starting any program there and against the tool users would pick
# instead. The programs, on the kernel test's machines (vivid behind
# /dev/video2):
#   busybox true                           what the ratios are taken against
#   exit-only                              a static program that only exits:
#                                          the floor of starting anything
#   camctl -l, camctl -i 0x980900          the glibc (dynamic) build, the
#                                          musl one (static PIE) and, when
#                                          the musl tree's objects are there,
#                                          the same objects linked static at
#                                          a fixed address
#   v4l2-ctl -d /dev/video2 -L, and        Debian's v4l-utils:armel, listing
#            -C brightness                 and reading one control
#
# First, what one run executes: on arm926, the board's own processor, a
# qemu plugin of ours (bench/count-plugin.c) counts the instructions at user
# and at kernel addresses and the system calls from just before the child
# is made to just after it is reaped (bench/marked-run.c), with the minor
# page faults the kernel counted for the child. Medians of COUNT_RUNS runs
# after 3 unmarked ones, in each of COUNT_BOOTS boots, then how far the
# boots lie apart. These counts are what a board would execute.
#
# Then wall times (the camctl -i runs only): each machine (armmp, a
# Cortex-A15, and arm926) boots once without the plugin and times, in each
# of ROUNDS rounds, RUNS runs after 5 warm-up runs (bench/spawn-time.c).
# Times are under software emulation: they charge every program for qemu
# translating its code, again wherever it is loaded.
#
# Prints figures only; it never fails on them.
#
#   bench/board-startup.sh [GLIBC_CAMCTL [MUSL_CAMCTL]]
# Defaults: build/arm/camctl and build/arm-musl/camctl. MACHINES, RUNS,
# ROUNDS, COUNT_BOOTS and COUNT_RUNS override "armmp arm926", 50, 3, 2 and
# 21 (COUNT_BOOTS=0 or MACHINES="" leaves the counts or the times out). The
# guest gets an /etc/ld.so.cache for its glibc libraries, as a Debian board
# has. The machines and packages are kept in $CAMCTL_KERNEL_CACHE (default
# ~/.cache/camctl-kernel).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
glibc=${1:-$top/build/arm/camctl}
musl=${2:-$top/build/arm-musl/camctl}
cache=${CAMCTL_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/camctl-kernel}
machines=${MACHINES:-armmp arm926}
runs=${RUNS:-50}
rounds=${ROUNDS:-3}
count_boots=${COUNT_BOOTS:-2}
count_runs=${COUNT_RUNS:-21}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cc=(arm-linux-gnueabi-gcc -O2 -static -marm)
"${cc[@]}" -o "$tmp/spawn-time" "$top/bench/spawn-time.c"
"${cc[@]}" -o "$tmp/marked-run" "$top/bench/marked-run.c"
"${cc[@]}" -nostdlib -fno-stack-protector -o "$tmp/exit-only" \
	"$top/bench/exit-only.c"
gcc -O2 -shared -fPIC -o "$tmp/count-plugin.so" "$top/bench/count-plugin.c"
put=(--put /job/spawn-time="$tmp/spawn-time"
	--put /job/marked-run="$tmp/marked-run"
	--put /job/exit-only="$tmp/exit-only")

# The static musl objects linked as the release binary is, but with -static
# at a fixed address in place of -static-pie.
fixed=
link=$(dirname "$musl")/CMakeFiles/camctl.dir/link.txt
if [ -f "$link" ] && grep -q -- ' -static-pie -specs=' "$link"; then
	sed 's/ -static-pie -specs=[^ ]*/ -static -no-pie/' "$link" |
		sed "s| -o camctl | -o $tmp/camctl-fixed |" >"$tmp/link-fixed"
	if (cd "$(dirname "$link")/../.." && sh "$tmp/link-fixed") &&
		arm-linux-gnueabi-readelf -h "$tmp/camctl-fixed" |
		grep -q 'EXEC (Executable file)'; then
		fixed=$tmp/camctl-fixed
	fi
fi
[ -n "$fixed" ] || echo "fixed-address build: not linked from $link"

# name|label|command line in the guest, for the wall times; and for the
# counts name|label|row of the v4l2-ctl run it is held against|command.
programs=("floor|busybox true|/bin/true"
	"exit|exit-only static|/job/exit-only")
counted=("floor|busybox true|v4l-l|/bin/true"
	"exit|exit-only static|v4l-l|/job/exit-only")
counted_i=()
for pair in "musl:$musl" "fixed:$fixed" "glibc:$glibc"; do
	name=${pair%%:*}
	path=${pair#*:}
	[ -n "$path" ] || continue
	if [ ! -f "$path" ]; then
		echo "$name build: not found at $path, not measured"
		continue
	fi
	put+=(--put "/job/$name/camctl=$path")
	case $name in
	glibc) label="camctl glibc dynamic" ;;
	musl) label="camctl musl static PIE" ;;
	fixed) label="camctl musl static fixed" ;;
	esac
	programs+=("$name|$label|/job/$name/camctl -i 0x980900")
	counted+=("$name-l|$label -l|v4l-l|/job/$name/camctl -l")
	counted_i+=("$name-i|$label -i|v4l-i|/job/$name/camctl -i 0x980900")
done

# fetch_debs NAME PKG...: Debian's armel packages PKG, downloaded once into
# $cache/debs/NAME; fails when they cannot be had.
fetch_debs() {
	local dir=$cache/debs/$1
	shift
	[ -f "$dir/done" ] && return
	rm -rf "$dir"
	mkdir -p "$dir"
	if (cd "$dir" && apt-get download -q "$@" >"$tmp/apt.log" 2>&1); then
		touch "$dir/done"
	else
		echo "apt-get download $* failed:"
		cat "$tmp/apt.log"
		return 1
	fi
}

# v4l2-ctl and the libraries it loads, as Debian's armel packages have them;
# the C library itself is the one the machines already carry. libs: the
# libraries put into the guest, GUEST=HOST.
libs=()
if fetch_debs v4l-utils v4l-utils:armel libv4l-0:armel \
	libv4lconvert0:armel libv4l2rds0:armel libjpeg62-turbo:armel \
	libudev1:armel libstdc++6:armel libgcc-s1:armel; then
	for deb in "$cache/debs/v4l-utils"/*.deb; do
		dpkg-deb -x "$deb" "$tmp/v4l"
	done
	put+=(--put /usr/bin/v4l2-ctl="$tmp/v4l/usr/bin/v4l2-ctl")
	for lib in "$tmp"/v4l/{,usr/}lib/arm-linux-gnueabi/*.so.*; do
		libs+=("${lib#"$tmp/v4l"}=$lib")
	done
	libs+=(/lib/libm.so.6=/usr/arm-linux-gnueabi/lib/libm.so.6)
	v4l2ctl="/usr/bin/v4l2-ctl -d /dev/video2"
	programs+=("v4l2ctl|v4l2-ctl|$v4l2ctl -C brightness")
	counted+=("v4l-l|v4l2-ctl -L|v4l-l|$v4l2ctl -L")
	counted_i+=("v4l-i|v4l2-ctl -C brightness|v4l-i|$v4l2ctl -C brightness")
else
	echo "v4l2-ctl: not measured"
fi
counted+=("${counted_i[@]}")
for lib in "${libs[@]}"; do
	put+=(--put "$lib")
done

# The loader's cache, which a Debian system has: without one, glibc's
# loader tries some 20 folders for each library before the one that holds
# it. Made by Debian's armel ldconfig under qemu-arm, over a folder that
# holds the guest's libraries where the guest has them: those put here and
# the machines' own armel loader and C library, where tests/kernel/initramfs.py
# puts them. Debian's ldconfig looks in the multiarch folders without being
# told to in an /etc/ld.so.conf.
ld_cache=
if fetch_debs libc-bin libc-bin:armel; then
	dpkg-deb -x "$cache"/debs/libc-bin/libc-bin_*.deb "$tmp/libc-bin"
	root=$tmp/ld-root
	mkdir -p "$root/etc"
	carried=$(python3 -B -c 'import sys
sys.path.insert(0, sys.argv[1])
import initramfs, machines
for guest, host in initramfs.carried_libraries([machines.ARMEL]):
    print("/%s=%s" % (guest, host))' "$top/tests/kernel")
	mapfile -t carried <<<"$carried"
	for lib in "${libs[@]}" "${carried[@]}"; do
		mkdir -p "$root$(dirname "${lib%%=*}")"
		cp "${lib#*=}" "$root${lib%%=*}"
	done
	if qemu-arm "$tmp/libc-bin/sbin/ldconfig" -r "$root" \
		>"$tmp/ldconfig.log" 2>&1; then
		ld_cache=$root/etc/ld.so.cache
		put+=(--put /etc/ld.so.cache="$ld_cache")
	else
		cat "$tmp/ldconfig.log"
	fi
fi
[ -n "$ld_cache" ] || echo "no /etc/ld.so.cache in the guest: glibc's" \
	"loader searches for each library"

# boot MACHINE JOB [QEMU_ARG...]: one boot of MACHINE with the programs put
# in, running JOB; sets about (the machine and its boot times) and results
# (the folder with the guest's /results). qemu_boot.py fails when the guest
# gives back nothing, and the script then ends.
boot() {
	local machine=$1 job=$2 arg out
	shift 2
	local qemu=()
	for arg; do
		qemu+=("--qemu-arg=$arg")
	done
	out=$(python3 "$top/tests/kernel/qemu_boot.py" --cache "$cache" \
		--machine "$machine" "${put[@]}" "${qemu[@]}" "$job")
	about=$(printf '%s\n' "$out" | head -n 1)
	results=$(printf '%s\n' "$out" | tail -n 1)
}

# The counts: one boot of arm926 after another, each with the plugin.
count_job="cat /proc/sys/kernel/randomize_va_space >/results/aslr"$'\n'
for p in "${counted[@]}"; do
	IFS='|' read -r name _ _ cmd <<<"$p"
	count_job+="run $name.once $cmd"$'\n'
	count_job+="run $name /job/marked-run 3 $count_runs $cmd"$'\n'
done
printf '%s' "$count_job" >"$tmp/count-job.sh"
printf '%s\n' "${counted[@]}" >"$tmp/counted"
boots=()
for n in $(seq "$count_boots"); do
	bdir=$tmp/boot-$n
	boot arm926 "$tmp/count-job.sh" -plugin \
		"$tmp/count-plugin.so,out=$tmp/counts-$n.txt"
	mv "$results" "$bdir"
	mv "$tmp/counts-$n.txt" "$bdir/counts.txt"
	echo "$about" >"$bdir/machine"
	boots+=("$bdir")
done
if [ ${#boots[@]} -gt 0 ]; then
	echo
	echo "instructions at user and at kernel addresses, minor faults and"
	echo "system calls of one run, vfork to reaping (medians of" \
		"$count_runs runs;"
	echo "spread: their range within the boot; lines: of its output)"
	echo
	python3 "$top/bench/board-tables.py" counts "$tmp/counted" "${boots[@]}"
fi

# A few runs first, so that every program starts with its pages in memory
# and its code already translated, as on a board that has run it before.
# Each program also runs once on its own, to show that it did its work.
job="time_it() { name=\$1; shift; /job/spawn-time 5 \"\$@\" >/dev/null;"
job+=" run \$name /job/spawn-time $runs \"\$@\"; }"$'\n'
for p in "${programs[@]}"; do
	IFS='|' read -r name _ cmd <<<"$p"
	job+="run $name.once $cmd"$'\n'
done
for round in $(seq "$rounds"); do
	for p in "${programs[@]}"; do
		IFS='|' read -r name _ cmd <<<"$p"
		job+="time_it $name.$round $cmd"$'\n'
	done
done
printf '%s' "$job" >"$tmp/job.sh"
printf '%s\n' "${programs[@]}" >"$tmp/timed"

if [ -n "$machines" ]; then
	echo
	echo "wall times, $runs runs in each of $rounds rounds"
fi
for machine in $machines; do
	echo
	boot "$machine" "$tmp/job.sh"
	echo "== $machine: $about"
	python3 "$top/bench/board-tables.py" times "$tmp/timed" "$rounds" \
		"$results"
	rm -rf "$results"
done
echo
echo "goal: the static build within 1.20 x busybox true"
