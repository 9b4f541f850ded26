#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Prints what camctl costs on disk and at run time, for the host build and
# the ARM board builds (arm, arm-musl, arm-musl-dyn, arm64-musl): the
# stripped binary's size, the libraries it needs, and the instructions a run
# executes, each under the command that measured it. It prints figures and
# never fails on one.
#   bench/size.sh               host, arm and arm-musl
#   bench/size.sh arm           only these presets
# Instruction counts are of the whole process (loader, C library and, for
# camctl -l, the simulated camera on tests/fixtures/sensor.fix): callgrind on
# the host, qemu-arm on ARM, one instruction per translation block, counting
# the blocks run. The static musl binary cannot load the simulated camera, so
# only its usage run is counted; that is start-up and exit alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
fixture=$root/tests/fixtures/sensor.fix
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(host arm arm-musl)

# Shows a measuring command before it is run.
show() {
	echo "    \$ $*"
}

build() {
	if [ ! -f "build/$1/CMakeCache.txt" ]; then
		cmake --preset "$1" >/dev/null
	fi
	cmake --build --preset "$1" >/dev/null
}

# callgrind's total of executed instructions for: [VAR=VALUE...] BINARY ARGS...
host_instructions() {
	if ! command -v valgrind >/dev/null 2>&1; then
		echo "    not measured: valgrind is not installed"
		return
	fi
	local vars=()
	while [[ $1 == *=* ]]; do
		vars+=("$1")
		shift
	done
	local cmd=(env "${vars[@]}" valgrind --tool=callgrind
		--callgrind-out-file="$scratch/callgrind.out" "$@")
	show "${cmd[@]}"
	"${cmd[@]}" >/dev/null 2>"$scratch/callgrind.err" || true
	sed -n 's/.*Collected : \([0-9]*\).*/    \1 instructions/p' \
		"$scratch/callgrind.err"
}

# qemu-arm's count of executed instructions for: QEMU-OPTIONS... -- BINARY ARGS...
arm_instructions() {
	qemu_instructions qemu-arm -cpu arm926 "$@"
}

# The same for any qemu-user: QEMU OPTIONS... -- BINARY ARGS...
qemu_instructions() {
	local opts=()
	while [ "$1" != -- ]; do
		opts+=("$1")
		shift
	done
	shift
	# shellcheck disable=SC2054 # exec,nochain is one argument
	local cmd=("${opts[@]}" -singlestep
		-d exec,nochain -D "$scratch/qemu.log" "$@")
	show "${cmd[@]}" "# then: grep -c '^Trace' $scratch/qemu.log"
	"${cmd[@]}" >/dev/null 2>&1 || true
	echo "    $(grep -c '^Trace' "$scratch/qemu.log") instructions"
	rm -f "$scratch/qemu.log"
}

# The path of one of the binutils a build uses, from its cache:
#   build_tool PRESET CMAKE_STRIP|CMAKE_READELF
build_tool() {
	sed -n "s/^$2:FILEPATH=//p" "build/$1/CMakeCache.txt"
}

# Size and NEEDED entries of one binary, with its build's strip and
# readelf: PRESET. It is stripped as the packages ship it, without symbols
# and without .comment.
file_figures() {
	local bin=build/$1/camctl strip readelf
	strip=$(build_tool "$1" CMAKE_STRIP)
	readelf=$(build_tool "$1" CMAKE_READELF)
	echo "  stripped size:"
	show "$strip" --remove-section=.comment -o "$scratch/camctl" "$bin"
	"$strip" --remove-section=.comment -o "$scratch/camctl" "$bin"
	echo "    $(stat -c %s "$scratch/camctl") bytes"
	echo "  NEEDED:"
	echo "    \$ $readelf -d $bin | grep NEEDED"
	local needed
	needed=$("$readelf" -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' |
		tr '\n' ' ')
	echo "    ${needed:-none (static)}"
}

for preset in "${presets[@]}"; do
	echo "== $preset: build/$preset/camctl"
	build "$preset"
	bin=build/$preset/camctl
	case $preset in
	host)
		file_figures host
		echo "  camctl -l on the ready fixture:"
		host_instructions CAMSIM_FIXTURE="$fixture" \
			LD_PRELOAD="$root/build/host/camsim/libcamsim.so" \
			"$bin" -l
		echo "  camctl alone (usage text, no device):"
		host_instructions "$bin"
		;;
	arm)
		echo "  (budget: 10240 bytes stripped, hardened; NEEDED libc.so.6 and" \
			"glibc's loader alone)"
		file_figures arm
		echo "  camctl -l on the ready fixture:"
		arm_instructions -L /usr/arm-linux-gnueabi \
			-E LD_PRELOAD="$root/build/arm/camsim/libcamsim.so" \
			-E CAMSIM_FIXTURE="$fixture" -- "$bin" -l
		echo "  camctl alone (usage text, no device):"
		arm_instructions -L /usr/arm-linux-gnueabi -- "$bin"
		;;
	arm-musl)
		echo "  (budget: 73728 bytes stripped, static PIE)"
		file_figures arm-musl
		echo "  camctl alone (usage text, no device):"
		arm_instructions -- "$bin"
		;;
	arm-musl-dyn)
		file_figures arm-musl-dyn
		echo "  camctl -l on the ready fixture:"
		arm_instructions -L / \
			-E LD_PRELOAD="$root/build/arm-musl-dyn/camsim/libcamsim.so" \
			-E CAMSIM_FIXTURE="$fixture" -- "$bin" -l
		echo "  camctl alone (usage text, no device):"
		arm_instructions -L / -- "$bin"
		;;
	arm64-musl)
		echo "  (budget: 81920 bytes stripped, static PIE)"
		file_figures arm64-musl
		echo "  camctl alone (usage text, no device):"
		qemu_instructions qemu-aarch64 -cpu cortex-a53 -- "$bin"
		;;
	*)
		echo "  no figures for this preset"
		;;
	esac
done
