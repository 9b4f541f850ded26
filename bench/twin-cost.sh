#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What a run under camctl-sim costs beside camctl with the library alone:
# PAIRS pairs of `camctl -l` runs, each under the runner (the barrier, or
# --preload-only-unsafe) and with a bare LD_PRELOAD, and their medians in
# milliseconds, with the ratio and the time the barrier adds.
#
#   bench/twin-cost.sh BUILD_DIR [PAIRS [NODES]]
#
# With NODES (as root), the runs see a /dev of a desktop's size: this
# machine's entries and NODES more device nodes, in a mount namespace of
# the script's own.
set -eu
build=${1:?usage: bench/twin-cost.sh BUILD_DIR [PAIRS [NODES]]}
pairs=${2:-20}
nodes=${3:-0}

# This machine's /dev copied onto a tmpfs over it, as nodes, not mounts,
# and NODES more, as a desktop's disks, partitions and other devices.
if [ "$nodes" -gt 0 ] && [ -z "${TWIN_COST_DEV:-}" ]; then
	exec env TWIN_COST_DEV=1 unshare --mount --propagation private \
		sh -c 'set -e
		exec 3</dev
		real=/proc/self/fd/3
		mount -t tmpfs -o mode=755 tmpfs /dev
		for e in "$real"/*; do
			n=/dev/${e##*/}
			if [ -d "$e" ] && [ ! -L "$e" ]; then
				mkdir "$n" && mount --rbind "$e" "$n"
			else
				cp -a "$e" "$n"
			fi
		done
		i=0
		while [ "$i" -lt "$1" ]; do
			mknod -m 660 "/dev/disk$i" c 1 3
			i=$((i + 1))
		done
		shift
		exec "$@" 3<&-' sh "$nodes" "$0" "$@"
fi
fixture=$(dirname "$0")/../tests/fixtures/sensor.fix
camctl=$build/camctl
runner=$build/camsim/camctl-sim
library=$build/camsim/libcamsim.so

# Milliseconds a command takes, by the clock of date(1).
ms() {
	start=$(date +%s%N)
	"$@" >/dev/null
	end=$(date +%s%N)
	echo $(((end - start) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

bare=$(mktemp) barrier=$(mktemp) unsafe=$(mktemp)
trap 'rm -f "$bare" "$barrier" "$unsafe"' EXIT
i=0
while [ "$i" -lt "$pairs" ]; do
	ms env LD_PRELOAD="$library" CAMSIM_FIXTURE="$fixture" "$camctl" -l >>"$bare"
	ms "$runner" "$fixture" -- "$camctl" -l >>"$barrier"
	ms "$runner" "$fixture" --preload-only-unsafe -- "$camctl" -l >>"$unsafe"
	i=$((i + 1))
done
b=$(median <"$bare") w=$(median <"$barrier") u=$(median <"$unsafe")
entries=$(ls /dev | wc -l)
awk -v b="$b" -v w="$w" -v u="$u" -v n="$pairs" -v e="$entries" 'BEGIN {
	printf "median of %d runs of camctl -l, in ms, with %d entries in /dev\n", n, e
	printf "bare preload            %.2f\n", b / 1000
	printf "camctl-sim, barrier     %.2f  (%.2f times bare)\n", w / 1000, w / b
	printf "camctl-sim, preload     %.2f  (%.2f times bare)\n", u / 1000, u / b
	printf "the barrier adds        %.2f\n", (w - u) / 1000
}'
