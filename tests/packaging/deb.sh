#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Checks the .deb that cpack made: its fields and files, then installs it
# into a scratch root and runs the installed camctl (through the emulator
# for a cross build).
#   deb.sh DIR ARCH MAN READELF [EMULATOR...]
# ARCH empty means the host's architecture.
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"
dir=$1
arch=${2:-$(dpkg --print-architecture)}
man=$3
readelf=$4
shift 4

debs=$(ls "$dir"/camctl_*_"$arch".deb 2>/dev/null) ||
	fail "no camctl_*_$arch.deb in $dir: $(ls "$dir")"
[ "$(echo "$debs" | wc -l)" -eq 1 ] || fail "more than one .deb: $debs"
deb=$debs
echo "checking $deb"

[ "$(dpkg-deb -f "$deb" Package)" = camctl ] || fail "Package is not camctl"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
	fail "Architecture is $(dpkg-deb -f "$deb" Architecture), not $arch"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -Eqx 'libc6 \(>= [0-9]+(\.[0-9]+)+\)' ||
	fail "Depends is not one versioned libc6"

dpkg-deb -c "$deb" | only_files >"$scratch/files"
printf '%s\n' ./usr/bin/camctl ./usr/share/man/man1/camctl.1.gz |
	cmp - "$scratch/files" || fail "unexpected files: $(cat "$scratch/files")"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/camctl
check_stripped "$readelf" "$bin"
check_man "$root/usr/share/man/man1/camctl.1.gz" "$man"

# libc6 is all it depends on, so the C library must be all it loads, and
# the libc6 version must have every symbol version the binary asks for.
check_needed "$readelf" "$bin"
newest=$("$readelf" -V "$bin" | grep -o 'GLIBC_[0-9][0-9.]*' |
	sed 's/GLIBC_//' | sort -V | tail -n 1)
version=${depends#libc6 (>= }
version=${version%)}
dpkg --compare-versions "$version" ge "$newest" ||
	fail "libc6 $version lacks GLIBC_$newest, which the binary needs"

# On the host, Debian's own tool says what the dependency should be.
if [ "$arch" = "$(dpkg --print-architecture)" ] &&
	! command -v dpkg-shlibdeps >/dev/null 2>&1; then
	echo "not compared with dpkg-shlibdeps: dpkg-dev is not installed"
elif [ "$arch" = "$(dpkg --print-architecture)" ]; then
	mkdir -p "$scratch/src/debian"
	printf 'Source: camctl\n\nPackage: camctl\nArchitecture: any\n' \
		>"$scratch/src/debian/control"
	shlibs=$(cd "$scratch/src" && dpkg-shlibdeps -O "$bin" 2>/dev/null)
	echo "dpkg-shlibdeps: $shlibs"
	[ "$shlibs" = "shlibs:Depends=$depends" ] ||
		fail "Depends differs from what dpkg-shlibdeps finds"
fi

check_usage "$bin" "$@"
