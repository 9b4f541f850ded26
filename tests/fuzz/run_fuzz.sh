#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Builds the fuzz target of the fixture and state parsers with clang's
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# it for SECONDS on the corpus in the tree and the test fixtures. Prints
# libFuzzer's figures; any crash, leak or sanitizer report fails the test,
# with the input kept in BUILD. Without clang it is skipped (77).
#   run_fuzz.sh SOURCE BUILD SECONDS
set -eu
src=$1
build=$2
seconds=$3
clang=$(command -v clang-14 || command -v clang) || {
	echo "clang is not installed (packages clang, libclang-rt-14-dev)"
	exit 77
}
mkdir -p "$build"
target=$build/fuzz_fixture
"$clang" -g -O1 -std=c11 -D_GNU_SOURCE -DCAMSIM_FUZZ -I"$src/camsim" \
	-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
	-o "$target" "$src/tests/fuzz/fuzz_fixture.c" "$src/camsim/format.c" \
	"$src/camsim/fixture.c" "$src/camsim/parse.c" \
	"$src/camsim/framework.c" "$src/camsim/faults.c" \
	"$src/camsim/records.c" "$src/camsim/state.c" "$src/camsim/values.c" \
	"$src/camsim/crop.c" "$src/camsim/array.c" "$src/camsim/cluster.c" \
	"$src/camsim/requests.c" "$src/camsim/log.c"
# New inputs go to the first folder, a scratch one; the tree's are seeds.
rm -rf "$build/corpus"
mkdir "$build/corpus"
status=0
env -u CAMSIM_STATE -u CAMSIM_LOG "$target" -max_total_time="$seconds" \
	-timeout=10 -print_final_stats=1 -dict="$src/tests/fuzz/fixture.dict" \
	-artifact_prefix="$build/" "$build/corpus" "$src/tests/fuzz/corpus" \
	"$src/tests/fixtures" >"$build/fuzz.log" 2>&1 || status=$?
grep -E '^(stat::|Done|#[0-9]+ *DONE)|ERROR|SUMMARY' "$build/fuzz.log" || true
if [ $status -ne 0 ]; then
	tail -n 40 "$build/fuzz.log"
	echo "FAIL: libFuzzer ended with $status; the input is in $build"
	exit 1
fi
