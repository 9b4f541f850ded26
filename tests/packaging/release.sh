#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Checks the release archive that cpack made from a musl build: its name
# and files, that the binary is what it claims (a static PIE when STATIC is
# ON), and that the unpacked binary runs through the emulator.
#   release.sh DIR NAME VERSION BUILD SOURCE READELF STATIC EMULATOR...
# BUILD is the build tree, with the man page it made, SOURCE the source
# tree, with the copyright file and changelog in debian/.
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"
dir=$1
name=$2
version=$3
build=$4
source=$5
readelf=$6
static=$7
shift 7

case $name in
camctl-"$version"-*) ;;
*) fail "the archive's name $name does not begin with camctl-$version-" ;;
esac
tarball=$dir/$name.tar.gz
[ -f "$tarball" ] || fail "no $tarball: $(ls "$dir")"
echo "checking $tarball"
tar -tvzf "$tarball" | only_files >"$scratch/files"
printf '%s\n' "$name/bin/camctl" "$name/bin/camctl-record" \
	"$name/share/bash-completion/completions/camctl" \
	"$name/share/doc/camctl/changelog.gz" "$name/share/doc/camctl/copyright" \
	"$name/share/man/man1/camctl-record.1.gz" "$name/share/man/man1/camctl.1.gz" |
	cmp - "$scratch/files" || fail "unexpected files: $(cat "$scratch/files")"

tar -xzf "$tarball" -C "$scratch"
bin=$scratch/$name/bin/camctl
recorder=$scratch/$name/bin/camctl-record
check_stripped "$readelf" "$bin"
check_stripped "$readelf" "$recorder"
check_man "$scratch/$name/share/man/man1/camctl.1.gz" "$build/camctl.1" "$version"
check_man "$scratch/$name/share/man/man1/camctl-record.1.gz" \
	"$build/camctl-record.1" "$version" CAMCTL-RECORD
check_docs "$scratch/$name/share/doc/camctl" "$source/debian" "$version"

if [ "$static" = ON ]; then
	# One file for any ARM Linux: no loader to ask for, nothing to load,
	# and still position-independent: it relocates itself.
	for prog in "$bin" "$recorder"; do
		if "$readelf" -lW "$prog" | grep -Eq '^ *INTERP '; then
			fail "$prog asks for a loader: $("$readelf" -lW "$prog" | grep -A1 INTERP)"
		fi
		if "$readelf" -d "$prog" | grep -q '(NEEDED)'; then
			fail "$prog needs libraries: $("$readelf" -d "$prog" | grep NEEDED)"
		fi
		"$readelf" -h "$prog" | grep -Eq '^ *Type: *DYN ' ||
			fail "$prog is not a PIE: $("$readelf" -h "$prog" | grep Type:)"
		if "$readelf" -d "$prog" | grep -q '(TEXTREL)'; then
			fail "$prog relocates its code (TEXTREL)"
		fi
		echo "static PIE: type DYN, no INTERP, no NEEDED, no TEXTREL: $prog"
	done
fi

check_usage "$bin" "$@"

# The device path through open and perror in this C library. qemu-arm looks
# a path up in its -L root first: there /dev/video2 is a directory, which
# cannot be opened read-write, whatever the machine running the test has.
mkdir -p "$scratch/root/dev/video2"
status=0
"$@" -L "$scratch/root" "$bin" -g >"$scratch/open.out" 2>"$scratch/open.err" ||
	status=$?
[ $status -eq 1 ] || fail "-g on a directory ended with $status, not 1"
[ ! -s "$scratch/open.out" ] || fail "-g printed: $(cat "$scratch/open.out")"
echo "Can not open /dev/video2: Is a directory" | cmp - "$scratch/open.err" ||
	fail "-g on a directory reported: $(cat "$scratch/open.err")"
echo "-g with /dev/video2 a directory: the open failure and status 1"

check_recorder "$recorder" "$@"
