#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The simulated camera needs no file of the machine for its node: with
# /dev/null gone for a moment (replaced by a program, being made anew), as
# on a machine that once failed a listing with "Can not open /dev/video2: No
# such file or directory", camctl still finds the camera.
#   without-dev-null.sh CAMCTL LIBCAMSIM FIXTURE
set -u
camctl=$1 library=$2 fixture=$3
got=$(unshare --user --map-root-user --mount sh -c '
	mount -t tmpfs none /dev || exit 77
	LD_PRELOAD=$2 CAMSIM_FIXTURE=$3 "$1" -i 0x980913 2>&1
	echo "status $?"' sh "$camctl" "$library" "$fixture")
want='Id: 0x980913 has value 16
status 0'
if [ "$got" = "$want" ]; then
	echo "ok   camctl reads a control with no /dev/null on the machine"
	exit 0
fi
echo "FAIL camctl reads a control with no /dev/null on the machine"
printf '     got:  %s\n     want: %s\n' "$got" "$want"
exit 1
