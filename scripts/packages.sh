#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Builds camctl as a distribution does: the source package from the tree
# (dpkg-source -b), then from it the .deb for each architecture, each in its
# own unpacked copy, side by side: the build machine's own with its tests
# (dpkg-buildpackage -us -uc -b), the others cross-built
# (-a ARCH -Pcross,nocheck). Then checks each: lintian on the source
# package and every .changes, the package's files and dependency
# (tests/packaging/deb.sh), hardening-check (tests/packaging/hardening.sh)
# on both packages, camctl and camctl-sim, and autopkgtest on the build
# machine's own packages, installed here.
#   scripts/packages.sh [ARCH...]    default: every architecture below
# Everything goes to build/packages/. The tree is taken as git would commit
# it now (tracked and new files, without ignored ones).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/builds.sh

native=$(dpkg --print-architecture)
arches=("$@")
if [ ${#arches[@]} -eq 0 ]; then
	arches=("$native" "${every_arch[@]}")
fi
out=$PWD/build/packages
rm -rf "$out"
mkdir -p "$out"

version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
copy_tree "$out/export/camctl-$version"
(cd "$out" && dpkg-source -b "export/camctl-$version" >/dev/null)
dsc=$out/camctl_$version.dsc
echo "source package: ${dsc##*/}"

# Builds the package for $1 in $out/$1, with its log in $out/$1/build.log.
build_one() {
	local arch=$1 dir=$out/$1 options=(-us -uc -b) env=()
	mkdir -p "$dir"
	dpkg-source -x "$dsc" "$dir/camctl" >/dev/null
	if [ "$arch" != "$native" ]; then
		options+=(-a "$arch" -Pcross,nocheck)
		env=(CAMCTL_LIBC6_ROOT="$(libc6_root "$arch" "$out/libc6-$arch")")
	fi
	if (cd "$dir/camctl" && env "${env[@]}" DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
		dpkg-buildpackage "${options[@]}") >"$dir/build.log" 2>&1; then
		echo "built: $arch"
	else
		echo "FAILED: $arch (the end of $dir/build.log:)"
		tail -n 30 "$dir/build.log"
		return 1
	fi
}
export -f build_one libc6_root
export out dsc native
printf '%s\n' "${arches[@]}" |
	xargs -P "$(nproc)" -I{} bash -c 'build_one {}' || status=1
[ "${status:-0}" -eq 0 ] || exit 1

# Any error, warning, informational, pedantic or experimental tag fails;
# an accepted one is overridden in debian/*lintian-overrides with its
# reason (lintian 2.116 fails on overridden tags with --show-overrides, so
# they are not shown). Run as root, as CI is, it says so on standard error.
run_lintian() {
	local err=$out/lintian.err status=0
	lintian --no-cfg --pedantic --display-info --display-experimental \
		--fail-on error,warning,info,pedantic,experimental \
		"$@" 2>"$err" || status=$?
	grep -v 'running with root privileges' "$err" >&2 || true
	[ $status -eq 0 ] || { echo "FAIL: lintian ended with $status on $*"; return 1; }
	echo "lintian: no tag in ${*##*/}"
}
run_lintian "$dsc"
for arch in "${arches[@]}"; do
	run_lintian "$out/$arch/camctl_${version}_$arch.changes"
	deb=$out/$arch/camctl_${version}_$arch.deb
	sh tests/packaging/deb.sh "$deb" "$version" "$out/$arch/camctl"
	cet=OFF
	case $arch in amd64 | i386) cet=ON ;; esac
	sh tests/packaging/hardening.sh deb "$deb" "$cet"
	sh tests/packaging/hardening.sh deb \
		"$out/$arch/camctl-sim_${version}_$arch.deb" "$cet"
done

# The package's tests (debian/tests) against the package installed on this
# machine, in the unpacked source: the null server runs them here.
if printf '%s\n' "${arches[@]}" | grep -qx "$native"; then
	echo "autopkgtest on camctl_${version}_$native.deb and camctl-sim"
	autopkgtest -q "$out/$native/camctl_${version}_$native.deb" \
		"$out/$native/camctl-sim_${version}_$native.deb" \
		"$out/$native/camctl" -- null
	# The recordings of vivid (on each of its inputs), vim2m and vimc the
	# real-driver test made in its machines (host tree), replayed through
	# the packages just installed, with Debian's v4l2-ctl, as a user replays
	# a board's scripts: each driver's transcript must hold.
	shopt -s nullglob
	recordings=(build/host/tests/kernel/*.vivid.fix build/host/tests/kernel/*.vivid-*.fix
		build/host/tests/kernel/*.vim2m.fix build/host/tests/kernel/*.vimc-*.fix)
	shopt -u nullglob
	if [ ${#recordings[@]} -gt 0 ]; then
		echo "the real drivers' recordings replayed through the installed packages"
		python3 tests/kernel/sim_compare.py --camctl /usr/bin/camctl \
			--runner /usr/bin/camctl-sim "${recordings[@]}"
	else
		echo "no recording of a real driver in build/host: its replay is left out"
	fi
fi
