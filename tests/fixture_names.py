# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""NAME fields for fixtures the tests write: the format's rule as
camctl-fixture(5) states it, in the form camctl-record writes (a backslash
doubled, a space at either end as \\s, any byte that is no printable ASCII
as \\xNN). The tests' one copy of it; twin.record checks that the recorder
writes names this way."""


def escape_name(name):
    """NAME's bytes up to its zero padding, as a fixture line ends."""
    name = name.rstrip(b"\0")
    out = ""
    for i, b in enumerate(name):
        if b == 0x5C:
            out += "\\\\"
        elif b == 0x20 and i in (0, len(name) - 1):
            out += "\\s"
        elif b < 0x20 or b >= 0x7F:
            out += "\\x%02x" % b
        else:
            out += chr(b)
    return out
