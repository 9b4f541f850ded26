# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""The simulated camera as the sweeps see it: its fixture as data and text
(camctl-fixture(5), camsim/ANSWERS.md), and how it answers each request and logs it.

The sweeps build their fixtures here and write them out, so the model of the
tool (tool_model.py) and the preload library read the same camera. Names are
bytes, as the driver's records hold them.
"""

import copy
import errno
import re

MASK = 0xFFFFFFFF
INT32_MIN = -0x80000000
INT32_MAX = 0x7FFFFFFF
NAME_SIZE = 32

FLAG_DISABLED = 0x0001
FLAG_READ_ONLY = 0x0004
FLAG_WRITE_ONLY = 0x0040
FLAG_HAS_PAYLOAD = 0x0100
FLAG_EXECUTE_ON_WRITE = 0x0200
FLAG_NEXT = 0xC0000000  # V4L2_CTRL_FLAG_NEXT_CTRL | NEXT_COMPOUND

ID_MASK = 0x0FFFFFFF
PRIVATE_BASE = 0x08000000
CLASS_USER = 0x00980000
TYPE_INTEGER, TYPE_BOOLEAN, TYPE_MENU, TYPE_BUTTON = 1, 2, 3, 4
TYPE_INTEGER64, TYPE_CLASS, TYPE_STRING, TYPE_BITMASK = 5, 6, 7, 8
TYPE_INTEGER_MENU, COMPOUND_TYPES = 9, 0x100
MENU_TYPES = (TYPE_MENU, TYPE_INTEGER_MENU)
RANGED_TYPES = (TYPE_INTEGER, TYPE_BOOLEAN, TYPE_MENU, TYPE_INTEGER_MENU,
                TYPE_STRING, TYPE_BITMASK)

# Answers no framework driver gives; a fixture asks for each with a line.
QUIRKS = ("full-names", "readable-buttons", "int-payloads", "literal-ids",
          "unsigned-menus")

OPEN, G_CROP, S_CROP = "open", "VIDIOC_G_CROP", "VIDIOC_S_CROP"
QUERYCTRL, G_CTRL = "VIDIOC_QUERYCTRL", "VIDIOC_G_CTRL"
S_CTRL, QUERYMENU = "VIDIOC_S_CTRL", "VIDIOC_QUERYMENU"

# The simulator's errno names, in its order (an alias after its main name).
ERRNO_NAMES = [name for name in (
    "EPERM ENOENT ESRCH EINTR EIO ENXIO E2BIG EBADF EAGAIN EWOULDBLOCK "
    "ENOMEM EACCES EFAULT EBUSY EEXIST ENODEV ENOTDIR EISDIR EINVAL ENFILE "
    "EMFILE ENOTTY EFBIG ENOSPC ESPIPE EROFS EPIPE EDOM ERANGE ENOSYS "
    "ENODATA ETIME ENOMSG EPROTO EOVERFLOW EILSEQ EOPNOTSUPP ENOTSUP "
    "ETIMEDOUT ENOLINK ESHUTDOWN ECANCELED").split() if hasattr(errno, name)]


def errno_name(error):
    """The log's RESULT for an errno (0 for success)."""
    if error == 0:
        return "0"
    for name in ERRNO_NAMES:
        if getattr(errno, name) == error:
            return name
    return str(error)


def s32(value):
    value &= MASK
    return value - (1 << 32) if value & 0x80000000 else value


def zero_name():
    return bytes(NAME_SIZE)


def pad_name(name):
    if len(name) > NAME_SIZE:
        raise ValueError("name longer than %d bytes" % NAME_SIZE)
    return name + bytes(NAME_SIZE - len(name))


# --- Fixtures ---------------------------------------------------------------

class Control:
    def __init__(self, id, type, minimum, maximum, step, default, value,
                 flags, name):
        self.id = id & MASK
        self.type = type & MASK
        self.minimum = s32(minimum)
        self.maximum = s32(maximum)
        self.step = s32(step)
        self.default = s32(default)
        self.value = s32(value)
        self.flags = flags & MASK
        self.name = pad_name(name)
        self.any_item = None  # menu-any name, padded


class Fixture:
    """A camera as a fixture file describes it."""

    def __init__(self):
        self.crop = None  # (left, top, width, height)
        self.controls = []
        self.menus = {}  # (id, index) -> padded name
        self.faults = []  # (request, errno, id or None, index or None)
        self.fail_nth = None  # (n, errno)
        self.aliases = {}  # asked id -> control id
        self.quirks = set()

    def control(self, id):
        for c in self.controls:
            if c.id == id:
                return c
        return None

    def copy(self):
        other = Fixture()
        other.crop = self.crop
        other.controls = self.controls
        other.menus = self.menus
        other.faults = list(self.faults)
        other.fail_nth = self.fail_nth
        other.aliases = dict(self.aliases)
        other.quirks = set(self.quirks)
        return other

    def text(self):
        lines = ["quirk " + q for q in QUIRKS if q in self.quirks]
        if self.crop:
            left, top, width, height = self.crop
            lines.append("crop %d %d %d %d" % (s32(left), s32(top),
                                                width & MASK, height & MASK))
        for c in self.controls:
            lines.append("control 0x%08x %d %d %d %d %d %d 0x%x %s" % (
                c.id, c.type, c.minimum, c.maximum, c.step, c.default,
                c.value, c.flags, escape_name(c.name)))
            if c.any_item is not None:
                lines.append("menu-any 0x%08x %s"
                             % (c.id, escape_name(c.any_item)))
        for (id, index), name in self.menus.items():
            lines.append("menu 0x%08x %d %s" % (id, index,
                                               escape_name(name)))
        for request, error, id, index in self.faults:
            line = "fail %s %d" % (request, error)
            if id is not None:
                line += " 0x%08x" % id
            if index is not None:
                line += " %d" % index
            lines.append(line)
        for id, control in self.aliases.items():
            lines.append("alias 0x%08x 0x%08x" % (id, control))
        if self.fail_nth:
            lines.append("fail-nth %d %d" % self.fail_nth)
        return "".join(line + "\n" for line in lines)


def escape_name(name):
    """NAME field text; trailing zero bytes are the field's padding."""
    name = name.rstrip(b"\0")
    out = []
    for byte in name:
        if byte == 0x5C:
            out.append("\\\\")
        elif 0x21 <= byte <= 0x7E:
            out.append(chr(byte))
        else:
            out.append("\\x%02x" % byte)
    return "".join(out)


def c_number(text):
    """A fixture number: strtoll base 0 (0x hex, leading 0 octal)."""
    sign = -1 if text.startswith("-") else 1
    body = text.lstrip("+-")
    if body[:2].lower() == "0x":
        value = int(body[2:], 16)
    elif len(body) > 1 and body.startswith("0"):
        value = int(body, 8)
    else:
        value = int(body, 10)
    return sign * value


def unescape_name(text):
    out = bytearray()
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\\":
            nxt = text[i + 1]
            if nxt == "\\":
                out.append(0x5C)
                i += 2
            elif nxt == "s":
                out.append(0x20)
                i += 2
            else:
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
        else:
            out += ch.encode("latin-1")
            i += 1
    return pad_name(bytes(out))


def parse_fixture(text):
    """Reads the fixture lines the sweeps need (crop, control, menu,
    quirk)."""
    fixture = Fixture()
    for raw in text.splitlines():
        fields = raw.split()
        if not fields or fields[0].startswith("#"):
            continue
        key = fields[0]
        if key == "crop":
            fixture.crop = tuple(c_number(f) for f in fields[1:5])
        elif key == "control":
            numbers, name = split_name(raw, 9)
            fixture.controls.append(Control(*numbers[1:], name=b""))
            fixture.controls[-1].name = unescape_name(name)
        elif key == "menu":
            numbers, name = split_name(raw, 3)
            fixture.menus[(numbers[1] & MASK, numbers[2] & MASK)] = \
                unescape_name(name)
        elif key == "quirk":
            fixture.quirks.add(fields[1])
        else:
            raise ValueError("model reads no %r lines" % key)
    return fixture


def split_name(line, n_fields):
    """The first n_fields fields as numbers (keyword first), and the NAME."""
    rest = line
    values = []
    for k in range(n_fields):
        rest = rest.lstrip(" \t")
        m = re.match(r"[^ \t]*", rest)
        field = m.group(0)
        rest = rest[len(field) + 1:] if len(rest) > len(field) else ""
        values.append(field if k == 0 else c_number(field))
    return values, rest


# --- The simulated camera ---------------------------------------------------

class Camera:
    """Answers requests as the preload library does, and keeps its log."""

    def __init__(self, fixture):
        self.fixture = fixture
        self.values = {c.id: c.value for c in fixture.controls}
        self.crop = fixture.crop
        self.seen = 0
        self.log = []
        self.private = self.private_controls()  # in id order

    def fault(self, request, id=0, index=0):
        if self.fixture.fail_nth and self.seen == self.fixture.fail_nth[0]:
            return self.fixture.fail_nth[1]
        for f_request, error, f_id, f_index in self.fixture.faults:
            if f_request == request and f_id in (None, id) and \
                    f_index in (None, index):
                return error
        return 0

    def open(self):
        self.seen += 1
        error = self.fault(OPEN)
        self.log.append("open /dev/video2 -> %s" % errno_name(error))
        return error

    def g_crop(self):
        self.seen += 1
        error = self.fault(G_CROP)
        if not error and self.crop is None:
            error = errno.ENODATA
        if error:
            self.log.append("VIDIOC_G_CROP type=1 -> %s" % errno_name(error))
            return error, None
        left, top, width, height = self.crop
        self.log.append("VIDIOC_G_CROP type=1 -> 0 left=%d top=%d width=%d "
                        "height=%d" % (s32(left), s32(top), width & MASK,
                                       height & MASK))
        return 0, self.crop

    def s_crop(self, rect):
        self.seen += 1
        error = self.fault(S_CROP)
        if not error and self.crop is None:
            error = errno.ENODATA
        if not error:
            self.crop = rect
        left, top, width, height = rect
        self.log.append("VIDIOC_S_CROP type=1 left=%d top=%d width=%d "
                        "height=%d -> %s" % (s32(left), s32(top),
                                             width & MASK, height & MASK,
                                             errno_name(error)))
        return error

    # --- The control framework's rules (Linux 6.1) --------------------------

    def quirk(self, name):
        return name in self.fixture.quirks

    def has_payload(self, c):
        """The kernel's is_ptr: a string, compound or array control."""
        return bool(c.flags & FLAG_HAS_PAYLOAD) or c.type == TYPE_STRING \
            or c.type >= COMPOUND_TYPES

    def is_int(self, c):
        """What G_CTRL and S_CTRL work on (the kernel's is_int)."""
        return self.quirk("int-payloads") or (
            not self.has_payload(c) and c.type != TYPE_INTEGER64)

    def private_controls(self):
        return sorted((c for c in self.fixture.controls
                       if c.id & 0x0FFF0000 == CLASS_USER and
                       c.id & 0xFFFF >= 0x1000 and self.is_int(c)),
                      key=lambda c: c.id)

    def in_private_range(self, id):
        """An id from PRIVATE_BASE up, its flag bits dropped."""
        return not self.quirk("literal-ids") and id & ID_MASK >= PRIVATE_BASE

    def lookup(self, id):
        """find_ref: flag bits dropped, PRIVATE_BASE + n the n-th private."""
        if self.quirk("literal-ids"):
            return self.fixture.control(id)
        if not self.in_private_range(id):
            return self.fixture.control(id & ID_MASK)
        n = (id & ID_MASK) - PRIVATE_BASE
        return self.private[n] if n < len(self.private) else None

    def flags(self, c):
        """user_flags, and what v4l2_ctrl_new and v4l2_ctrl_fill add."""
        flags = c.flags
        if not self.quirk("int-payloads") and self.has_payload(c):
            flags |= FLAG_HAS_PAYLOAD
        if self.quirk("readable-buttons"):
            return flags
        if c.type == TYPE_BUTTON:
            return flags | FLAG_WRITE_ONLY | FLAG_EXECUTE_ON_WRITE
        if c.type == TYPE_CLASS:
            return flags | FLAG_READ_ONLY | FLAG_WRITE_ONLY
        return flags

    def name(self, name):
        """strscpy into 32 bytes, or the bytes as they are (full-names)."""
        if self.quirk("full-names"):
            return name
        return pad_name(name.split(b"\0")[0][:NAME_SIZE - 1])

    def record(self, asked, c, aliased):
        r = copy.copy(c)
        if not aliased and self.in_private_range(asked):
            r.id = asked & ID_MASK
        r.name = self.name(c.name)
        r.flags = self.flags(c)
        if c.type in RANGED_TYPES:
            if c.type in MENU_TYPES:
                r.step = 1
        else:
            r.minimum = r.maximum = r.step = r.default = 0
        return r

    def menu_item(self, c, index):
        """The item's name, or None if the driver skips it."""
        name = self.fixture.menus.get((c.id, index))
        if name is None:
            name = c.any_item
        if name is not None and c.type == TYPE_MENU and name[0] == 0:
            return None
        return name

    def round_to_range(self, c, value):
        step = c.step & MASK
        half = s32(step // 2)
        if c.maximum >= 0 and value >= c.maximum - half:
            value = c.maximum
        else:
            value = s32(value + half)
        if value >= c.maximum:
            value = c.maximum
        elif value <= c.minimum:
            value = c.minimum
        offset = (value - c.minimum) & MASK
        if step:
            offset = (step * (offset // step)) & MASK
        return s32(c.minimum + offset)

    def stored_value(self, c, value):
        """std_validate_elem: (errno, value to store)."""
        if c.type == TYPE_INTEGER:
            return 0, self.round_to_range(c, value)
        if c.type == TYPE_BOOLEAN:
            return 0, int(value != 0)
        if c.type in MENU_TYPES:
            if value < c.minimum or value > c.maximum:
                return errno.ERANGE, None
            if self.menu_item(c, value & MASK) is None:
                return errno.EINVAL, None
            return 0, value
        if c.type == TYPE_BITMASK:
            return 0, s32(value & c.maximum)
        if c.type in (TYPE_BUTTON, TYPE_CLASS):
            return 0, 0
        if c.type in (TYPE_INTEGER64, TYPE_STRING) or \
                c.type >= COMPOUND_TYPES:
            return 0, value  # only int-payloads brings them here
        return errno.EINVAL, None  # a type the framework has not

    def access_error(self, c, forbidden):
        """What G_CTRL and S_CTRL check first: a control they work on
        (EINVAL), without the flag that forbids the access (EACCES)."""
        if c is None or not self.is_int(c):
            return errno.EINVAL
        if self.flags(c) & forbidden:
            return errno.EACCES
        return 0

    def index_in_range(self, c, index):
        if self.quirk("unsigned-menus"):
            return c.minimum & MASK <= index <= c.maximum & MASK
        return c.minimum <= index <= c.maximum

    # --- The requests -----------------------------------------------------

    def queryctrl(self, id):
        self.seen += 1
        c = self.lookup(id)
        aliased = False
        if c is None and id in self.fixture.aliases:
            c = self.fixture.control(self.fixture.aliases[id])
            aliased = True
        if not self.quirk("literal-ids") and id & FLAG_NEXT:
            c = None
        error = self.fault(QUERYCTRL, id)
        if not error and c is None:
            error = errno.EINVAL
        self.log.append("VIDIOC_QUERYCTRL id=0x%08x -> %s"
                        % (id, errno_name(error)))
        return error, None if error else self.record(id, c, aliased)

    def g_ctrl(self, id):
        self.seen += 1
        c = self.lookup(id)
        error = self.fault(G_CTRL, id) or self.access_error(c, FLAG_WRITE_ONLY)
        if error:
            self.log.append("VIDIOC_G_CTRL id=0x%08x -> %s"
                            % (id, errno_name(error)))
            return error, 0
        value = self.values[c.id]
        self.log.append("VIDIOC_G_CTRL id=0x%08x -> 0 value=%d" % (id, value))
        return 0, value

    def s_ctrl(self, id, value):
        self.seen += 1
        c = self.lookup(id)
        error = self.fault(S_CTRL, id) or self.access_error(c, FLAG_READ_ONLY)
        if not error:
            error, stored = self.stored_value(c, value)
            if not error:
                self.values[c.id] = stored
        self.log.append("VIDIOC_S_CTRL id=0x%08x value=%d -> %s"
                        % (id, value, errno_name(error)))
        return error

    def querymenu(self, id, index):
        self.seen += 1
        c = self.lookup(id)
        name = None
        if c is not None and c.type in MENU_TYPES and \
                self.index_in_range(c, index):
            name = self.menu_item(c, index)
        error = self.fault(QUERYMENU, id, index)
        if not error and name is None:
            error = errno.EINVAL
        self.log.append("VIDIOC_QUERYMENU id=0x%08x index=%d -> %s"
                        % (id, index, errno_name(error)))
        if error or c.type != TYPE_MENU:
            return error, name
        return error, self.name(name)
