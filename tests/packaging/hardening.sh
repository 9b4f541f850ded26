#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Checks that what is shipped is hardened.
#   hardening.sh deb DIR VERSION
#     The camctl installed from DIR/camctl_VERSION_*.deb: Debian's
#     hardening-check must say yes for PIE, the stack protector, fortified
#     functions, read-only relocations and immediate binding.
#   hardening.sh static BINARY OBJDUMP NM LIBC.A
#     The static musl binary, unstripped: hardening-check cannot judge a
#     file without dynamic symbols, so the stack protector is found in the
#     code. musl's own functions check canaries too, so some function that
#     is not musl's (camctl's) must call __stack_chk_fail.
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"

case $1 in
deb)
	if ! command -v hardening-check >/dev/null 2>&1; then
		echo "hardening-check (devscripts) is not installed"
		exit 77
	fi
	deb=$(ls "$2"/camctl_"$3"_*.deb) || fail "no camctl_$3_*.deb in $2"
	dpkg -x "$deb" "$scratch/root"
	bin=$scratch/root/usr/bin/camctl
	# It also reports stack clash protection and control flow integrity,
	# which it cannot always see; their lines are shown, not judged.
	report=$(hardening-check "$bin" 2>&1) || true
	echo "$report"
	for line in "Position Independent Executable" "Stack protected" \
		"Fortify Source functions" "Read-only relocations" \
		"Immediate binding"; do
		echo "$report" | grep -q "^ $line: yes" ||
			fail "hardening-check does not say yes for $line"
	done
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
	fail "usage: hardening.sh deb DIR VERSION | static BINARY OBJDUMP NM LIBC.A"
	;;
esac
