#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The bash completion as a user meets it, typing after camctl against the
# simulated camera of tests/fixtures/sensor.fix:
#   test_completion.sh COMPLETION CAMCTL LIBCAMSIM FIXTURE
# Each case is what was typed, then what completion offers, one per line.
set -u
completion=$1 camctl=$2 library=$3 fixture=$4
# shellcheck source=/dev/null
. "$completion"
failed=0

# offers WORD... : what completing the last WORD after camctl offers.
offers() {
	COMP_WORDS=("$camctl" "$@")
	COMP_CWORD=${#COMP_WORDS[@]}
	COMP_CWORD=$((COMP_CWORD - 1))
	COMPREPLY=()
	# The completion runs in this shell; the camera reaches the camctl it
	# starts.
	LD_PRELOAD=$library CAMSIM_FIXTURE=$fixture _camctl
	printf '%s\n' "${COMPREPLY[@]}"
}

expect() {
	local title=$1 got want
	shift
	want=$(cat)
	got=$(offers "$@")
	if [ "$got" = "$want" ]; then
		echo "ok   $title"
	else
		echo "FAIL $title"
		diff <(echo "$want") <(echo "$got") | sed 's/^/     /'
		failed=1
	fi
}

expect "the options" - <<'END'
-g
-w
-h
-l
-i
-v
--help
--version
END
expect "several ids are shown with their names" -i 0x98091 <<'END'
0x00980911 (Exposure)
0x00980912 (Gain, Automatic)
0x00980913 (Gain)
0x00980914 (Horizontal Flip)
0x00980915 (Vertical Flip)
END
expect "one id is put in as the listing prints it, typed without 0x" -i 980913 <<'END'
0x00980913
END
expect "zeros after 0x need not be typed" -i 0x9a09 <<'END'
0x009a0901
END
expect "the private controls at the ids the listing shows" -i 0x800000 <<'END'
0x08000000 (Row Noise Correction)
0x08000001 (Black Level Calibration)
0x08000002 (Auto Exposure Target)
0x08000003 (Test Pattern)
END
expect "an id the camera lacks offers nothing" -i 0x123 <<'END'

END
expect "a number is the user's to type" -w "" <<'END'

END
fixture=
expect "no camera, no ids" -i 0x98 <<'END'

END

if [ "$failed" = 0 ]; then
	echo "completion: every case passed"
fi
exit "$failed"
