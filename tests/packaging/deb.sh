#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Checks a camctl .deb that dpkg-buildpackage made: its fields and files,
# the stripped binaries (camctl and camctl-record) and what they load, the dependency dpkg-shlibdeps gave
# it against the symbol versions the binary asks for, and on armel the
# board's budget and tuning. On the build machine's own architecture it
# also runs the installed camctl.
#   deb.sh DEB VERSION SOURCE
# SOURCE is the unpacked source package, with debian/changelog and
# debian/copyright, the built man page in its obj-*/ build folder.
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"
deb=$1
version=$2
source=$3
arch=$(dpkg-deb -f "$deb" Architecture)
echo "checking $deb"

[ "$(dpkg-deb -f "$deb" Package)" = camctl ] || fail "Package is not camctl"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
	fail "Version is $(dpkg-deb -f "$deb" Version), not $version"
[ "${deb##*/}" = "camctl_${version}_$arch.deb" ] ||
	fail "${deb##*/} is not named camctl_${version}_$arch.deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -Eqx 'libc6 \(>= [0-9]+(\.[0-9]+)+\)' ||
	fail "Depends is not one versioned libc6"

dpkg-deb -c "$deb" | only_files >"$scratch/files"
printf '%s\n' ./usr/bin/camctl ./usr/bin/camctl-record \
	./usr/share/bash-completion/completions/camctl \
	./usr/share/doc/camctl/changelog.gz ./usr/share/doc/camctl/copyright \
	./usr/share/man/man1/camctl-record.1.gz ./usr/share/man/man1/camctl.1.gz |
	cmp - "$scratch/files" || fail "unexpected files: $(cat "$scratch/files")"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/camctl
recorder=$root/usr/bin/camctl-record
gnu_type=$(dpkg-architecture -qDEB_HOST_GNU_TYPE -a "$arch" 2>/dev/null)
readelf=$gnu_type-readelf
command -v "$readelf" >/dev/null 2>&1 || readelf=readelf
check_stripped "$readelf" "$bin"
check_stripped "$readelf" "$recorder"
check_man "$root/usr/share/man/man1/camctl.1.gz" "$source/obj-$gnu_type/camctl.1" "$version"
check_man "$root/usr/share/man/man1/camctl-record.1.gz" \
	"$source/obj-$gnu_type/camctl-record.1" "$version" CAMCTL-RECORD
check_docs "$root/usr/share/doc/camctl" "$source/debian" "$version"

# libc6 is all it depends on, so the C library must be all it loads, and
# the libc6 version must have every symbol version the binary asks for.
check_needed "$readelf" "$bin"
check_needed "$readelf" "$recorder"
newest=$("$readelf" -V "$bin" "$recorder" | grep -o 'GLIBC_[0-9][0-9.]*' |
	sed 's/GLIBC_//' | sort -V | tail -n 1)
libc6=${depends#libc6 (>= }
libc6=${libc6%)}
dpkg --compare-versions "$libc6" ge "$newest" ||
	fail "libc6 $libc6 lacks GLIBC_$newest, which the binary needs"

if [ "$arch" = armel ]; then
	# The board's budget, and its processor: ARMv5TE code in ARM state.
	size=$(wc -c <"$bin")
	echo "armel binary, stripped: $size bytes (budget 10240)"
	[ "$size" -le 10240 ] || fail "the armel binary is $size bytes, over 10240"
	"$readelf" -A "$bin" >"$scratch/attributes"
	grep -q 'Tag_CPU_arch: v5TEJ$' "$scratch/attributes" &&
		grep -q 'Tag_ARM_ISA_use: Yes$' "$scratch/attributes" ||
		fail "the armel binary is not built for the ARM926EJ-S:" \
			"$(cat "$scratch/attributes")"
fi

if [ "$arch" = "$(dpkg --print-architecture)" ]; then
	check_usage "$bin"
	check_recorder "$recorder"
fi
