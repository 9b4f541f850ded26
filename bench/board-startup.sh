#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# How long camctl takes to start and answer on a 32-bit ARM board, against
# the cost of starting any program there and against the tool users would
# pick instead. Boots each of the kernel test's machines once (armmp, a
# Cortex-A15, and arm926, the board's own processor; vivid behind
# /dev/video2) and times, in each of 3 rounds, 50 runs after 5 warm-up runs
# of
#   busybox true                           what the ratios are taken against
#   exit-only                              a static program that only exits:
#                                          the floor of starting anything
#   camctl -i 0x980900                     the glibc (dynamic) build and the
#                                          musl (static) one
#   v4l2-ctl -d /dev/video2 -C brightness  Debian's v4l-utils:armel
# Prints figures only; it never fails on them. Times are under software
# emulation: the ratios mean more than the microseconds.
#
#   bench/board-startup.sh [GLIBC_CAMCTL [MUSL_CAMCTL]]
# Defaults: build/arm/camctl and build/arm-musl/camctl. MACHINES, RUNS and
# ROUNDS override "armmp arm926", 50 and 3. The machines and packages are
# kept in $CAMCTL_KERNEL_CACHE (default ~/.cache/camctl-kernel).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
glibc=${1:-$top/build/arm/camctl}
musl=${2:-$top/build/arm-musl/camctl}
cache=${CAMCTL_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/camctl-kernel}
machines=${MACHINES:-armmp arm926}
runs=${RUNS:-50}
rounds=${ROUNDS:-3}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cc=(arm-linux-gnueabi-gcc -O2 -static)
"${cc[@]}" -o "$tmp/spawn-time" "$top/bench/spawn-time.c"
"${cc[@]}" -nostdlib -fno-stack-protector -o "$tmp/exit-only" \
	"$top/bench/exit-only.c"
put=(--put /job/spawn-time="$tmp/spawn-time"
	--put /job/exit-only="$tmp/exit-only")
# label|name|command line in the guest
programs=("busybox true|floor|/bin/true"
	"exit-only static|exit|/job/exit-only")
for pair in "glibc:$glibc" "musl:$musl"; do
	name=${pair%%:*}
	path=${pair#*:}
	if [ -f "$path" ]; then
		put+=(--put "/job/$name/camctl=$path")
		case $name in
		glibc) label="camctl glibc dynamic" ;;
		musl) label="camctl musl static" ;;
		esac
		programs+=("$label|$name|/job/$name/camctl -i 0x980900")
	else
		echo "$name build: not found at $path, not timed"
	fi
done

# v4l2-ctl and the libraries it loads, as Debian's armel packages have them;
# the C library itself is the one the machines already carry.
v4l=$cache/debs/v4l-utils
if [ ! -f "$v4l/done" ]; then
	rm -rf "$v4l"
	mkdir -p "$v4l"
	if (cd "$v4l" && apt-get download -q v4l-utils:armel libv4l-0:armel \
		libv4lconvert0:armel libv4l2rds0:armel libjpeg62-turbo:armel \
		libudev1:armel libstdc++6:armel libgcc-s1:armel \
		>"$tmp/apt.log" 2>&1); then
		touch "$v4l/done"
	else
		echo "v4l2-ctl: apt-get download failed:"
		cat "$tmp/apt.log"
	fi
fi
if [ -f "$v4l/done" ]; then
	for deb in "$v4l"/*.deb; do
		dpkg-deb -x "$deb" "$tmp/v4l"
	done
	put+=(--put /usr/bin/v4l2-ctl="$tmp/v4l/usr/bin/v4l2-ctl")
	for lib in "$tmp"/v4l/{,usr/}lib/arm-linux-gnueabi/*.so.*; do
		put+=(--put "${lib#"$tmp/v4l"}=$lib")
	done
	put+=(--put /lib/libm.so.6=/usr/arm-linux-gnueabi/lib/libm.so.6)
	programs+=("v4l2-ctl|v4l2ctl|/usr/bin/v4l2-ctl -d /dev/video2 -C brightness")
else
	echo "v4l2-ctl: not timed"
fi

# A few runs first, so that every program starts with its pages in memory
# and its code already translated, as on a board that has run it before.
# Each program also runs once on its own, to show that it did its work.
job="time_it() { name=\$1; shift; /job/spawn-time 5 \"\$@\" >/dev/null;"
job+=" run \$name /job/spawn-time $runs \"\$@\"; }"$'\n'
for p in "${programs[@]}"; do
	IFS='|' read -r label name cmd <<<"$p"
	job+="run $name.once $cmd"$'\n'
done
for round in $(seq "$rounds"); do
	for p in "${programs[@]}"; do
		IFS='|' read -r label name cmd <<<"$p"
		job+="time_it $name.$round $cmd"$'\n'
	done
done
printf '%s' "$job" >"$tmp/job.sh"

field() { # FIELD FILE: one figure of a spawn-time line
	awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' \
		"$2"
}

for machine in $machines; do
	echo
	out=$(python3 "$top/tests/kernel/machine.py" --cache "$cache" \
		--machine "$machine" "${put[@]}" "$tmp/job.sh")
	results=$(printf '%s\n' "$out" | tail -n 1)
	if [ ! -d "$results" ]; then
		printf '%s\n' "$out"
		continue
	fi
	echo "== $machine: $(printf '%s\n' "$out" | head -n 1)"
	printf '%-22s %9s %9s %9s %15s %6s  %s\n' "program" "mean us" \
		"median us" "min us" "x busybox true" "failed" "output once"
	for p in "${programs[@]}"; do
		IFS='|' read -r label name cmd <<<"$p"
		# Over the rounds: the mean of the means, the median of the
		# medians, the least minimum, and the range of the ratio to
		# busybox true in the same round.
		figures=$(for round in $(seq "$rounds"); do
			f=$results/$name.$round.out
			echo "$(field median_us "$f") $(field mean_us "$f")" \
				"$(field min_us "$f") $(field failed "$f")" \
				"$(field mean_us "$results/floor.$round.out")"
		done | sort -n | awk '
			{ med[NR] = $1; mean += $2; fail += $4; r = $2 / $5
			  if (NR == 1 || $3 < min) min = $3
			  if (NR == 1 || r < lo) lo = r
			  if (NR == 1 || r > hi) hi = r }
			END { printf "%9.0f %9d %9d %15s %6d", mean / NR,
				med[int((NR + 1) / 2)], min,
				sprintf("%.2f-%.2f", lo, hi), fail }')
		once=$(head -c 60 "$results/$name.once.out" | head -n 1)
		[ "$(cat "$results/$name.once.rc")" = 0 ] ||
			once="status $(cat "$results/$name.once.rc"): $(head -n 1 "$results/$name.once.err")"
		printf '%-22s %s  %s\n' "$label" "$figures" "$once"
	done
	rm -rf "$results"
done
echo
echo "goal: the static build within 1.20 x busybox true"
