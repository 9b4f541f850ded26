#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Prints the configure presets of CMakePresets.json that can be built (not
# the hidden ones they inherit from), one a line, in the file's order, so
# that ./check and scripts/reproducible.sh need no list of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --list-presets | sed -n 's/^  "\([^"]*\)".*/\1/p'
