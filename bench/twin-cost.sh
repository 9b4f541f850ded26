#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What a run under camctl-sim costs beside camctl with the library alone:
# PAIRS pairs of `camctl -l` runs, each under the runner (the barrier, or
# --preload-only-unsafe) and with a bare LD_PRELOAD, and their medians in
# milliseconds, with the ratio and the time the barrier adds.
#
#   bench/twin-cost.sh BUILD_DIR [PAIRS]
set -eu
build=${1:?usage: bench/twin-cost.sh BUILD_DIR [PAIRS]}
pairs=${2:-20}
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
awk -v b="$b" -v w="$w" -v u="$u" -v n="$pairs" 'BEGIN {
	printf "median of %d runs of camctl -l, in ms\n", n
	printf "bare preload            %.2f\n", b / 1000
	printf "camctl-sim, barrier     %.2f  (%.2f times bare)\n", w / 1000, w / b
	printf "camctl-sim, preload     %.2f  (%.2f times bare)\n", u / 1000, u / b
	printf "the barrier adds        %.2f\n", (w - u) / 1000
}'
