#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Builds the tree as a board's build system does outside Debian: no
# dpkg-buildflags and no Python where CMake looks, the flags of the
# build's own in CFLAGS, CXXFLAGS and LDFLAGS, no tests, installed with
# DESTDIR. The programs must come out hardened all the same, with the
# build's own flags where they say something of their own.
#   plain-build.sh SOURCE CET
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"
source=$1
cet=$2

# A PATH of every program this one has, less dpkg-buildflags and Python;
# CMake is told to look nowhere else.
farm=$scratch/bin
mkdir "$farm"
old_ifs=$IFS
IFS=:
for dir in $PATH; do
	for prog in "$dir"/*; do
		name=${prog##*/}
		case $name in dpkg-buildflags | python*) continue ;; esac
		if [ -x "$prog" ] && [ ! -e "$farm/$name" ]; then
			ln -s "$prog" "$farm/$name"
		fi
	done
done
IFS=$old_ifs
! PATH=$farm command -v dpkg-buildflags >/dev/null ||
	fail "dpkg-buildflags is still on the PATH"

build=$scratch/build
PATH=$farm CFLAGS="-O2 -fstack-protector-all" \
	CXXFLAGS="-O2 -fstack-protector-all" LDFLAGS="-Wl,-z,now" \
	cmake -S "$source" -B "$build" -DBUILD_TESTING=OFF \
	-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
	-DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/configure.log" 2>&1 || {
	cat "$scratch/configure.log"
	fail "the tree does not configure without dpkg-buildflags"
}
grep "Hardening flags from the compiler" "$scratch/configure.log" ||
	fail "the hardening flags did not come from the compiler's list"
PATH=$farm cmake --build "$build" -j 2 >"$scratch/build.log" 2>&1 || {
	tail -n 30 "$scratch/build.log"
	fail "the tree does not build without dpkg-buildflags"
}

# The build's own stack protector, in place of the list's; the list's
# fortify, which the build's flags leave open; the build's -z now, once.
compile=$(grep -- '"command".*app/main\.cpp' "$build/compile_commands.json")
for flag in -fstack-protector-all -D_FORTIFY_SOURCE=2 -Werror=format-security; do
	echo "$compile" | grep -q -- " $flag " ||
		fail "camctl's compile command lacks $flag: $compile"
done
! echo "$compile" | grep -q -- -fstack-protector-strong ||
	fail "-fstack-protector-strong overrides CXXFLAGS: $compile"
link=$(cat "$build/CMakeFiles/camctl.dir/link.txt")
[ "$(echo "$link" | grep -o -- '-z,now' | wc -l)" -eq 1 ] ||
	fail "camctl's link has not -z now once, from LDFLAGS: $link"
echo "$link" | grep -q -- -Wl,-z,relro || fail "camctl's link lacks -z relro: $link"

sh "$(dirname "$0")/hardening.sh" binary "$build/camctl" "$cet"
sh "$(dirname "$0")/hardening.sh" binary "$build/recorder/camctl-record" "$cet"

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >/dev/null
cmp "$build/camctl" "$scratch/root/usr/bin/camctl"
for file in bin/camctl-record bin/camctl-sim share/man/man1/camctl.1.gz \
	share/doc/camctl/copyright; do
	[ -f "$scratch/root/usr/$file" ] || fail "DESTDIR lacks usr/$file"
done
echo "built, hardened and installed without dpkg-buildflags or Python"
