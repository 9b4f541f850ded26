#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Lints a man page with each checker that is installed, mandoc and groff.
# Any message fails the test; with neither installed it is skipped (77).
#   man-lint.sh PAGE
set -u
page=$1
ran=0
failed=0

report() {
	if [ -n "$2" ]; then
		printf '%s:\n%s\n' "$1" "$2"
		failed=1
	fi
}

if command -v mandoc >/dev/null 2>&1; then
	ran=1
	out=$(mandoc -T lint -W warning "$page" 2>&1) || failed=1
	report "mandoc -T lint -W warning" "$out"
fi
if command -v groff >/dev/null 2>&1; then
	ran=1
	# groff ends with 0 after warnings: its messages are the verdict.
	out=$(groff -ww -z -man "$page" 2>&1) || failed=1
	report "groff -ww -z -man" "$out"
fi
if [ $ran -eq 0 ]; then
	echo "neither mandoc nor groff is installed"
	exit 77
fi
exit $failed
