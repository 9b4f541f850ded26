#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Builds the tree twice, in two scratch directories of different depths, at
# different times, from copies whose files have different times, with
# different umasks, time zones and locales, and checks with cmp that the
# shipped files come out byte for byte the same: the stripped binaries, the
# .deb files and the static release archives. On a difference it prints
# diffoscope's report of it and fails. It also checks that every time in a
# package is SOURCE_DATE_EPOCH.
#   scripts/reproducible.sh            every preset that ships a file
#   scripts/reproducible.sh arm        only these presets
# The tree is copied as git would commit it now (tracked and new files,
# without ignored ones), so uncommitted changes are checked too.
# SOURCE_DATE_EPOCH is the last commit's time unless it is set, as the
# packages' own rule gives it in a git tree.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
	# The sanitizer build and the dynamic musl builds are for the tests
	# alone: nothing of theirs is shipped.
	shipped=$(scripts/presets.sh | grep -vx -e asan -e '.*-dyn')
	# shellcheck disable=SC2206 # a preset's name is one word
	presets=($shipped)
fi
: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
one=$scratch/1/camctl
two=$scratch/second/build-tree/with/a/longer/path/camctl

# Copies the tree to $1: files get the time of the copy (tar -m).
copy_tree() {
	mkdir -p "$1"
	git ls-files -z --cached --others --exclude-standard |
		while IFS= read -r -d '' file; do
			[ -e "$file" ] && printf '%s\0' "$file"
		done |
		tar --null -T - -cf - | tar -xmf - -C "$1"
}

# Configures, builds and packages the presets in the copy at $1, each into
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
		# The programs as shipped: what the packages hold, stripped,
		# and the simulated camera and its runner for the PC.
		mkdir -p "$1/out/$preset/stripped"
		DESTDIR=$1/out/$preset/stripped cmake --install "$1/build/$preset" \
			--prefix /usr --strip >/dev/null
	done
}

copy_tree "$one"
echo "=== build 1 in $one"
(umask 022 && export TZ=UTC0 LC_ALL=C && build_tree "$one")

copy_tree "$two"
# Files a good deal older than the first copy's, so that a file time that
# leaks into a package cannot come out the same.
find "$two" -exec touch -h -d '2001-02-03 04:05:06' {} +
echo "=== build 2 in $two"
(umask 002 && export TZ=XYZ-11 LC_ALL=C.UTF-8 && build_tree "$two")

status=0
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
	if command -v diffoscope >/dev/null 2>&1; then
		diffoscope --text - "$file" "$two/out/$rel" || true
	else
		echo "(diffoscope is not installed; cmp says:)"
		cmp "$file" "$two/out/$rel" || true
	fi
done < <(find "$one/out" -type f \( -name '*.deb' -o -name '*.tar.gz' \
	-o -path '*/stripped/usr/bin/*' -o -name libcamsim.so \) -print0 | sort -z)
for preset in "${presets[@]}"; do
	[ -n "$(ls "$two/out/$preset")" ] || {
		echo "nothing built for $preset"
		status=1
	}
done
[ $compared -gt 0 ] || {
	echo "no file was compared"
	status=1
}

# Every member of every package has the time SOURCE_DATE_EPOCH gives.
when=$(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')
while IFS= read -r -d '' package; do
	case $package in
	*.deb) list=$(dpkg-deb --fsys-tarfile "$package" | TZ=UTC0 tar -tv) ;;
	*) list=$(TZ=UTC0 tar -tvzf "$package") ;;
	esac
	other=$(echo "$list" | grep -v " $when " || true)
	if [ -n "$other" ]; then
		echo "not at SOURCE_DATE_EPOCH ($when) in ${package##*/}:"
		echo "$other"
		status=1
	fi
done < <(find "$one/out" -type f \( -name '*.deb' -o -name '*.tar.gz' \) -print0)

if [ $status -eq 0 ]; then
	echo "reproducible: $compared files the same in both builds, times $when UTC"
fi
exit $status
