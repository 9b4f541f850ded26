#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Debian's package checker on the .deb that cpack made: any error, warning,
# informational or experimental tag fails. None is overridden today; one
# that must be accepted would need an override shipped in the package
# (usr/share/lintian/overrides/camctl) with a comment giving the reason.
#   lintian.sh DIR VERSION
set -eu
# shellcheck source=tests/packaging/common.sh
. "$(dirname "$0")/common.sh"
if ! command -v lintian >/dev/null 2>&1; then
	echo "lintian is not installed"
	exit 77
fi
deb=$(ls "$1"/camctl_"$2"_*.deb) || fail "no camctl_$2_*.deb in $1"
echo "lintian $deb"
# Run as root, as ctest often is, it says so on standard error.
status=0
lintian --no-cfg --display-info --display-experimental --show-overrides \
	--fail-on error,warning,info,experimental "$deb" 2>"$scratch/err" ||
	status=$?
grep -v 'running with root privileges' "$scratch/err" >&2 || true
[ $status -eq 0 ] || fail "lintian ended with $status"
echo "no error, warning, informational or experimental tag"
