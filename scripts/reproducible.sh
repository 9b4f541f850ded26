#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Checks that two builds of one commit give the same bytes, built in two
# scratch directories of different depths, at different times, with
# different umasks, time zones and locales:
# - the .deb packages, with Debian's reprotest driving dpkg-buildpackage
#   on the source package (the PC's own build with its tests, and the
#   armel board's cross build); it varies, beside the above, the
#   environment, HOME, the kernel name, PATH, the processors and address
#   randomisation. It is not asked to vary file order (disorderfs needs
#   FUSE), the user or the host and domain name (they need a second user
#   and namespaces set up), which a build machine or container often
#   lacks;
# - the static musl release archives, which cpack makes (tests/packaging),
#   and their stripped binaries, built from two copies of the tree by this
#   script: the second copy's files are years older, and every time in an
#   archive must be SOURCE_DATE_EPOCH. On a difference it prints
#   diffoscope's report of it and fails.
#   scripts/reproducible.sh            both
#   scripts/reproducible.sh arm-musl   only the archives of these presets
# The tree is copied as git would commit it now (tracked and new files,
# without ignored ones), so uncommitted changes are checked too.
# SOURCE_DATE_EPOCH is the release date in debian/changelog unless it is
# set, as dpkg-buildpackage gives it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/builds.sh

presets=("$@")
packages=0
if [ ${#presets[@]} -eq 0 ]; then
	presets=(arm-musl arm64-musl)
	packages=1
fi
: "${SOURCE_DATE_EPOCH:=$(dpkg-parsechangelog -l debian/changelog -STimestamp)}"
export SOURCE_DATE_EPOCH

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

if [ $packages -eq 1 ]; then
	version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
	copy_tree "$scratch/source/camctl-$version"
	(cd "$scratch/source" && dpkg-source -b "camctl-$version" >/dev/null &&
		dpkg-source -x "camctl_$version.dsc" camctl >/dev/null 2>&1)
	libc6=$(libc6_root armel "$scratch/libc6-armel")
	vary=-fileordering,-user_group,-domain_host
	for build in "dpkg-buildpackage -us -uc -b" \
		"CAMCTL_LIBC6_ROOT=$libc6 dpkg-buildpackage -a armel -Pcross,nocheck -us -uc -b"; do
		echo "=== reprotest: $build"
		(cd "$scratch/source" && reprotest --vary="$vary" -c "$build" camctl \
			'../*.deb' -- null) >"$scratch/reprotest.log" 2>&1 || {
			status=1
			tail -n 60 "$scratch/reprotest.log"
		}
		sed -n '/^Reproduction/,$p' "$scratch/reprotest.log" | grep -v '^=*$'
	done
fi

one=$scratch/1/camctl
two=$scratch/second/build-tree/with/a/longer/path/camctl

# Configures, builds and packs the presets in the copy at $1, each into
# $1/out/PRESET.
build_tree() {
	local preset
	for preset in "${presets[@]}"; do
		(cd "$1" &&
			cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
			cmake --build --preset "$preset" -j "$(nproc)" >/dev/null &&
			cpack --config "build/$preset/CPackConfig.cmake" \
				-B "$1/out/$preset" >/dev/null)
		rm -rf "$1/out/$preset/_CPack_Packages"
		# The programs as shipped, stripped.
		mkdir -p "$1/out/$preset/stripped"
		DESTDIR=$1/out/$preset/stripped cmake --install "$1/build/$preset" \
			--prefix /usr --strip >/dev/null
	done
}

copy_tree "$one"
echo "=== archives: build 1 in $one"
(umask 022 && export TZ=UTC0 LC_ALL=C && build_tree "$one")

copy_tree "$two"
# Files a good deal older than the first copy's, so that a file time that
# leaks into an archive cannot come out the same.
find "$two" -exec touch -h -d '2001-02-03 04:05:06' {} +
echo "=== archives: build 2 in $two"
(umask 002 && export TZ=XYZ-11 LC_ALL=C.UTF-8 && build_tree "$two")

compared=0
while IFS= read -r -d '' file; do
	rel=${file#"$one/out/"}
	compared=$((compared + 1))
	if cmp -s "$file" "$two/out/$rel"; then
		echo "same: $rel"
		continue
	fi
	status=1
	echo "DIFFERENT: $rel"
	diffoscope --text - "$file" "$two/out/$rel" || true
done < <(find "$one/out" -type f \( -name '*.tar.gz' \
	-o -path '*/stripped/usr/bin/*' \) -print0 | sort -z)
for preset in "${presets[@]}"; do
	[ -n "$(ls "$two/out/$preset")" ] || {
		echo "nothing built for $preset"
		status=1
	}
done

# Every member of every archive has the time SOURCE_DATE_EPOCH gives.
when=$(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')
while IFS= read -r -d '' archive; do
	other=$(TZ=UTC0 tar -tvzf "$archive" | grep -v " $when " || true)
	if [ -n "$other" ]; then
		echo "not at SOURCE_DATE_EPOCH ($when) in ${archive##*/}:"
		echo "$other"
		status=1
	fi
done < <(find "$one/out" -type f -name '*.tar.gz' -print0)

if [ $status -eq 0 ]; then
	echo "reproducible: $compared archive files the same in both builds, times $when UTC"
fi
exit $status
