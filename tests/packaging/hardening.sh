#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Checks that what is shipped is hardened.
#   hardening.sh binary BINARY CET
#   hardening.sh deb DEB CET
#     BINARY, or each program that DEB installs: Debian's hardening-check
#     must say yes for PIE, the stack protector, fortified functions,
#     read-only relocations and immediate binding. CET is ON where camctl
#     is built with control-flow protection (x86), for the report's last
#     line.
#   hardening.sh cet BINARY OBJDUMP READELF OBJECT...
#     The x86 build, unstripped: every function of camctl's own (from its
#     OBJECTs) that other files could call, and so could call through a
#     pointer, begins with an endbr instruction in BINARY.
#   hardening.sh static BINARY OBJDUMP NM LIBC.A
#     The static musl binary, unstripped: hardening-check cannot judge a
#     file without dynamic symbols, so the stack protector is found in the
#     code. musl's own functions check canaries too, so some function that
#     is not musl's (camctl's) must call __stack_chk_fail.
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"

# Debian's hardening-check on BINARY must say yes for PIE, the stack
# protector, fortified functions, read-only relocations and immediate
# binding. It reads any architecture's files for these.
judge() {
	if ! command -v hardening-check >/dev/null 2>&1; then
		echo "hardening-check (devscripts) is not installed"
		exit 77
	fi
	# Its stack clash check disassembles with the host's objdump, which
	# says it cannot for another processor: that line is dropped.
	report=$(hardening-check "$1" 2>&1 |
		grep -v "^objdump: can't disassemble for architecture") || true
	echo "$report"
	for line in "Position Independent Executable" "Stack protected" \
		"Fortify Source functions" "Read-only relocations" \
		"Immediate binding"; do
		echo "$report" | grep -q "^ $line: yes" ||
			fail "hardening-check does not say yes for $line"
	done
	echo "not judged: Stack clash protection; hardening-check knows only" \
		"the probe loop of an x86 frame over a page, and camctl has none"
	if [ "$2" = ON ]; then
		echo "not judged: Control flow integrity; the C library's start" \
			"files are not marked for CET, so no program linked with" \
			"them is; hardening.cet checks camctl's own code"
	else
		echo "not judged: Control flow integrity; CET is x86 only"
	fi
}

case $1 in
binary)
	judge "$2" "$3"
	;;
deb)
	dpkg -x "$2" "$scratch/root"
	for bin in "$scratch"/root/usr/bin/*; do
		judge "$bin" "$3"
	done
	;;
cet)
	bin=$2
	objdump=$3
	readelf=$4
	shift 4
	# sort and join must agree on the order of the names.
	export LC_ALL=C
	# Functions other files may call, so perhaps indirectly: hidden ones
	# such as i386's __x86.get_pc_thunk.* never are.
	"$readelf" -sW "$@" |
		awk '$4 == "FUNC" && $5 == "GLOBAL" && $6 == "DEFAULT" &&
		     $7 != "UND" { print $8 }' | sort -u >"$scratch/own"
	# Each function with its first instruction.
	"$objdump" -d --no-show-raw-insn "$bin" |
		awk '/^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3)
					  getline; print fn, $2 }' |
		sort >"$scratch/first"
	join "$scratch/own" "$scratch/first" >"$scratch/checked"
	[ -s "$scratch/checked" ] || fail "no function of camctl's own in $bin"
	missing=$(awk '$2 !~ /^endbr(32|64)$/ { printf " %s", $1 }' \
		"$scratch/checked")
	[ -z "$missing" ] || fail "functions without endbr in $bin:$missing"
	echo "every such function of camctl's own begins with endbr:" \
		"$(cut -d ' ' -f 1 "$scratch/checked" | tr '\n' ' ')"
	;;
static)
	bin=$2
	"$3" -d "$bin" |
		awk '/^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3) }
		     /[ \t]bl[ \t].*<__stack_chk_fail>/ { print fn }' |
		sort -u >"$scratch/callers"
	"$4" "$5" 2>/dev/null | awk '$2 ~ /^[TtWw]$/ { print $3 }' |
		sort -u >"$scratch/musl"
	own=$(comm -23 "$scratch/callers" "$scratch/musl")
	[ -n "$own" ] ||
		fail "no function of camctl's own in $bin checks a stack canary"
	echo "functions of camctl's own that check their stack canary:" $own
	;;
*)
	fail "usage: hardening.sh binary BINARY CET | deb DEB CET |" \
		"cet BINARY OBJDUMP READELF OBJECT... | static BINARY OBJDUMP NM LIBC.A"
	;;
esac
