#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# How long camctl takes to start and answer on a 32-bit ARM board, against
# the cost of starting any program there. Boots the kernel test's machine
# (qemu-system-arm, vivid behind /dev/video2) once and times 50 runs each of
#   camctl -i 0x980900   the glibc (dynamic) build and the musl (static) one
#   busybox true         the floor
# Prints figures only; it never fails on them. Times are under software
# emulation: the ratios mean more than the microseconds.
#
#   bench/board-startup.sh [GLIBC_CAMCTL [MUSL_CAMCTL]]
# Defaults: build/arm/camctl and build/arm-musl/camctl. The machine is kept
# in $CAMCTL_KERNEL_CACHE (default ~/.cache/camctl-kernel).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
glibc=${1:-$top/build/arm/camctl}
musl=${2:-$top/build/arm-musl/camctl}
cache=${CAMCTL_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/camctl-kernel}
runs=50

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

arm-linux-gnueabi-gcc -O2 -static -o "$tmp/spawn-time" \
	"$top/bench/spawn-time.c"
put=(--put /job/spawn-time="$tmp/spawn-time")
# A few runs first, so that every program starts with its pages in memory
# and its code already translated, as on a board that has run it before.
job="time_it() { name=\$1; shift; /job/spawn-time 5 \"\$@\" >/dev/null;"
job+=" run \$name /job/spawn-time $runs \"\$@\"; }"$'\n'
job+="time_it floor /bin/true"$'\n'
builds=()
for pair in "glibc:$glibc" "musl:$musl"; do
	name=${pair%%:*}
	path=${pair#*:}
	if [ -f "$path" ]; then
		put+=(--put "/job/$name/camctl=$path")
		job+="time_it $name /job/$name/camctl -i 0x980900"$'\n'
		builds+=("$name")
	else
		echo "$name build: not found at $path, not timed"
	fi
done
printf '%s' "$job" >"$tmp/job.sh"

out=$(python3 "$top/tests/kernel/machine.py" --cache "$cache" "${put[@]}" \
	"$tmp/job.sh")
results=$(printf '%s\n' "$out" | tail -n 1)
if [ ! -d "$results" ]; then
	printf '%s\n' "$out"
	exit 1
fi
trap 'rm -rf "$tmp" "$results"' EXIT
printf '%s\n' "$out" | head -n 1

field() { # FIELD NAME: one figure of a spawn-time line
	awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' \
		"$results/$2.out"
}
floor=$(field mean_us floor)
printf '%-22s %10s %10s %10s %8s %s\n' "program ($runs runs)" "mean us" \
	"median us" "min us" "x floor" "failed"
for name in floor "${builds[@]}"; do
	case $name in
	floor) label="busybox true" ;;
	glibc) label="camctl glibc dynamic" ;;
	musl) label="camctl musl static" ;;
	esac
	mean=$(field mean_us "$name")
	printf '%-22s %10s %10s %10s %8s %s\n' "$label" "$mean" \
		"$(field median_us "$name")" "$(field min_us "$name")" \
		"$(awk -v a="$mean" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')" \
		"$(field failed "$name")"
done
echo "goal: the static build within 1.20 x the floor"
