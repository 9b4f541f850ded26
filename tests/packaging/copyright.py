#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""Checks that debian/copyright says what the tree's REUSE data says.

    python3 copyright.py REUSE DEBIAN_COPYRIGHT

For every file `REUSE spdx` lists, the last "Files:" paragraph of the
copyright file whose patterns match it (as Debian reads the format) must
name the same licence and the same copyright lines as the file's own.
"""

import fnmatch
import re
import subprocess
import sys

# Written in two parts, so that REUSE does not read this file's own line.
TAG = "SPDX-" + "FileCopyrightText: "


def paragraphs(path):
    """The "Files:" paragraphs: (patterns, copyright lines, licence)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = []
    for block in text.split("\n\n"):
        fields = {}
        name = None
        for line in block.splitlines():
            if line.startswith((" ", "\t")) and name:
                fields[name].append(line.strip())
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = [value.strip()] if value.strip() else []
        if "Files" in fields:
            patterns = " ".join(fields["Files"]).split()
            found.append((patterns, sorted(fields.get("Copyright", [])),
                          " ".join(fields.get("License", []))))
    return found


def reuse_files(reuse):
    """Each file of the REUSE data: name, licences, copyright lines."""
    spdx = subprocess.run([reuse, "spdx"], check=True, capture_output=True,
                          text=True).stdout
    files = {}
    name = None
    for line in spdx.splitlines():
        if line.startswith("FileName: "):
            name = line[len("FileName: "):].removeprefix("./")
            files[name] = ([], [])
        elif name and line.startswith("LicenseInfoInFile: "):
            files[name][0].append(line.split(": ", 1)[1])
        elif name and line.startswith("FileCopyrightText: "):
            text = re.sub(r"</?text>", "", line.split(": ", 1)[1])
            files[name][1].append(text.removeprefix(TAG))
    return files


def main():
    reuse, copyright_file = sys.argv[1:3]
    stanzas = paragraphs(copyright_file)
    failed = 0
    files = reuse_files(reuse)
    for name, (licences, holders) in sorted(files.items()):
        matching = [s for s in stanzas
                    if any(fnmatch.fnmatchcase(name, p) for p in s[0])]
        if not matching:
            print("%s: no Files paragraph covers it" % name)
            failed = 1
            continue
        _, copyright_lines, licence = matching[-1]
        if " and ".join(sorted(licences)) != licence:
            print("%s: %s in the file, %s in %s"
                  % (name, " and ".join(licences), licence, copyright_file))
            failed = 1
        if sorted(holders) != copyright_lines:
            print("%s: copyright %s in the file, %s in %s"
                  % (name, holders, copyright_lines, copyright_file))
            failed = 1
    print("%d files checked against %s" % (len(files), copyright_file))
    return failed


if __name__ == "__main__":
    sys.exit(main())
