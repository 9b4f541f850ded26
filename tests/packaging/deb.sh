#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Checks the .deb that cpack made: its fields and files, then installs it
# into a scratch root and runs the installed camctl (through the emulator
# for a cross build).
#   deb.sh DIR ARCH VERSION BUILD READELF [EMULATOR...]
# ARCH empty means the host's architecture; BUILD is the build tree, with
# the man page, copyright file and changelog it made.
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"
dir=$1
arch=${2:-$(dpkg --print-architecture)}
version=$3
build=$4
readelf=$5
shift 5

deb=$dir/camctl_${version}_$arch.deb
[ -f "$deb" ] || fail "no camctl_${version}_$arch.deb in $dir: $(ls "$dir")"
[ "$(ls "$dir"/*.deb | wc -l)" -eq 1 ] || fail "more than one .deb: $(ls "$dir")"
echo "checking $deb"

[ "$(dpkg-deb -f "$deb" Package)" = camctl ] || fail "Package is not camctl"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
	fail "Version is $(dpkg-deb -f "$deb" Version), not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
	fail "Architecture is $(dpkg-deb -f "$deb" Architecture), not $arch"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -Eqx 'libc6 \(>= [0-9]+(\.[0-9]+)+\)' ||
	fail "Depends is not one versioned libc6"

dpkg-deb -c "$deb" | only_files >"$scratch/files"
printf '%s\n' ./usr/bin/camctl ./usr/bin/camctl-record \
	./usr/share/doc/camctl/changelog.gz ./usr/share/doc/camctl/copyright \
	./usr/share/man/man1/camctl-record.1.gz ./usr/share/man/man1/camctl.1.gz |
	cmp - "$scratch/files" || fail "unexpected files: $(cat "$scratch/files")"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/camctl
check_stripped "$readelf" "$bin"
check_stripped "$readelf" "$root/usr/bin/camctl-record"
check_man "$root/usr/share/man/man1/camctl.1.gz" "$build/camctl.1" "$version"
check_man "$root/usr/share/man/man1/camctl-record.1.gz" "$build/camctl-record.1" \
	"$version" CAMCTL-RECORD
check_docs "$root/usr/share/doc/camctl" "$build" "$version"

# libc6 is all it depends on, so the C library must be all it loads, and
# the libc6 version must have every symbol version the binary asks for.
check_needed "$readelf" "$bin"
check_needed "$readelf" "$root/usr/bin/camctl-record"
newest=$("$readelf" -V "$bin" "$root/usr/bin/camctl-record" |
	grep -o 'GLIBC_[0-9][0-9.]*' |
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
	shlibs=$(cd "$scratch/src" && dpkg-shlibdeps -O "$bin" \
		"$root/usr/bin/camctl-record" 2>/dev/null)
	echo "dpkg-shlibdeps: $shlibs"
	[ "$shlibs" = "shlibs:Depends=$depends" ] ||
		fail "Depends differs from what dpkg-shlibdeps finds"
fi

check_usage "$bin" "$@"
check_recorder "$root/usr/bin/camctl-record" "$@"
