# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The options that say which camctl a test runs and how it is started:
the same three words for the case tables, the recipes and the sweeps."""


def add_tool_options(parser, preload_required=True):
    """--tool, --preload and --emulator on an argparse parser. Without
    --preload there is no simulated camera, which only the case tables
    allow (a package's usage check on a binary that may not load it)."""
    parser.add_argument("--tool", required=True, help="the camctl binary")
    parser.add_argument("--preload", required=preload_required,
                        default="", help="the simulated camera library")
    parser.add_argument("--emulator", default="",
                        help="command that runs the tool, e.g. qemu-arm ...")
