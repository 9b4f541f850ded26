# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Shared by the package checks (sourced).

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# The files (not directories) of a package listing, one a line, sorted.
only_files() {
	awk '$1 !~ /^d/ { print $NF }' | sort
}

# Runs the installed camctl with no arguments, as a user first would: the
# case of the command-line table that says what it prints (the usage text
# byte for byte, an empty standard error, status 1), with no camera.
#   check_usage BINARY [EMULATOR...]
check_usage() {
	bin=$1
	shift
	tests=$(dirname "$0")/..
	python3 "$tests/run_cases.py" --tool "$bin" --emulator "$*" \
		--case "no arguments print the usage text" \
		"$tests/cases/cmdline.cases" ||
		fail "the usage run of $bin differs from the case table"
	echo "usage text and status 1 from $bin"
}

# Runs the installed recorder on a node that is not there, and checks its
# error and status 1 (qemu-user answers ENOSYS for requests it does not
# know, so a node that is no V4L2 device cannot be shown here).
#   check_recorder BINARY [EMULATOR...]
check_recorder() {
	rec=$1
	shift
	status=0
	node=$scratch/no/video9
	"$@" "$rec" "$node" >"$scratch/rec.out" 2>"$scratch/rec.err" || status=$?
	[ $status -eq 1 ] || fail "camctl-record $node ended with $status, not 1"
	[ ! -s "$scratch/rec.out" ] || fail "camctl-record printed: $(cat "$scratch/rec.out")"
	echo "camctl-record: $node: no such device node" | cmp - "$scratch/rec.err" ||
		fail "camctl-record $node reported: $(cat "$scratch/rec.err")"
	echo "camctl-record on a missing node: its error and status 1"
}

# A package ships the binary stripped: check_stripped READELF BINARY
check_stripped() {
	if "$1" -S "$2" | grep -q '\.symtab'; then
		fail "$2 is not stripped"
	fi
}

# The installed man page is the build's page, compressed, and its footer
# names the version: check_man INSTALLED PAGE VERSION [TITLE]
check_man() {
	gzip -dc "$1" | cmp - "$2" || fail "$1 is not $2 compressed"
	grep -q "^\.TH ${4:-CAMCTL} 1 [^ ]* \"camctl $3\" " "$2" ||
		fail "the man page's .TH line does not name camctl $3: $(grep '^\.TH' "$2")"
}

# The copyright file and the changelog in DOCDIR are those of the source's
# debian/ folder, and the changelog's newest entry is VERSION:
#   check_docs DOCDIR DEBIAN VERSION
check_docs() {
	cmp "$1/copyright" "$2/copyright" || fail "copyright is not $2/copyright"
	gzip -dc "$1/changelog.gz" | cmp - "$2/changelog" ||
		fail "changelog.gz is not $2/changelog"
	head=$(gzip -dc "$1/changelog.gz" | head -n 1)
	[ "$head" = "camctl ($3) unstable; urgency=medium" ] ||
		fail "the changelog begins with \"$head\", not version $3"
}

# A dynamic camctl needs nothing but the C library: libc.so.6 and, for the
# guard of the stack protector on armel, glibc's loader, which is mapped
# anyway. check_needed READELF BINARY
check_needed() {
	needed=$("$1" -d "$2" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
	loader=$("$1" -lW "$2" | sed -n 's|.*interpreter: .*/\(.*\)\]$|\1|p')
	echo "$needed" | grep -qx libc.so.6 || fail "NEEDED lacks libc.so.6: $needed"
	for lib in $needed; do
		[ "$lib" = libc.so.6 ] || [ "$lib" = "$loader" ] ||
			fail "NEEDED names $lib; only libc.so.6 and the loader $loader may be"
	done
	echo "NEEDED:" $needed
}

# Where each check keeps its files; gone when it ends.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
