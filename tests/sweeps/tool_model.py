# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
"""What camctl must do, worked out from its documented rules, for the sweeps.

expect() gives a run of the tool for an argument list on a camera of
camera_model.py: standard output, standard error, status and the request
log, byte for byte, from the tool's rules (option reading, run order, the
output formats, what each failure prints and that it ends the run).
Everything is bytes where the tool deals in bytes (arguments, names, output).
"""

import errno
import os
import re

from camera_model import (FLAG_DISABLED, INT32_MAX, INT32_MIN, MASK,
                          NAME_SIZE, Camera, s32, zero_name)

# The id ranges the listing walks.
CID_BASE = 0x00980900
STANDARD_LAST = 0x00980924
PRIVATE_FIRST = 0x08000000
CAMERA_FIRST = 0x009A0901


# --- Reading the command line ------------------------------------------------

C_SPACE = b" \t\n\v\f\r"
OPTION_LETTERS = {bytes([c]) for c in b"lgrhwiv"}
TAKES_ARGUMENT = {bytes([c]) for c in b"rhwiv"}


def read_version():
    """The version camctl --version names: the newest debian/changelog entry."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "..", "..", "debian", "changelog")
    with open(path, "rb") as changelog:
        return re.match(rb"camctl \(([^)]+)\) ", changelog.readline()).group(1)


VERSION = read_version()

REQ_SHOW_CROP, REQ_SET_CROP, REQ_LIST = 0x01, 0x02, 0x08
REQ_VALUE, REQ_ID = 0x10, 0x20


def skip_space_and_sign(text):
    """Where the digits start after C white space and a sign, and the sign."""
    i = 0
    while i < len(text) and text[i] in C_SPACE:
        i += 1
    negative = False
    if i < len(text) and text[i] in b"+-":
        negative = text[i] == ord("-")
        i += 1
    return i, negative


def read_decimal(text):
    """strtol base 10 where long is 32 bits."""
    i, negative = skip_space_and_sign(text)
    j = i
    while j < len(text) and 0x30 <= text[j] <= 0x39:
        j += 1
    if j == i:
        return 0
    number = int(text[i:j])
    if negative:
        number = -number
    return max(INT32_MIN, min(INT32_MAX, number))


def read_hex(text, previous):
    """sscanf "%x" where unsigned long is 32 bits; no digit keeps previous."""
    i, negative = skip_space_and_sign(text)
    digits = b""
    if text[i:i + 1] == b"0":
        digits = b"0"  # a lone "0x" reads as 0
        i += 1
        if text[i:i + 1] in (b"x", b"X"):
            i += 1
    j = i
    while j < len(text) and chr(text[j]) in "0123456789abcdefABCDEF":
        j += 1
    digits += text[i:j]
    if not digits:
        return previous
    number = int(digits, 16)
    if number > MASK:
        return MASK  # the conversion saturates, whatever the sign
    return (-number) & MASK if negative else number


class Options:
    def __init__(self):
        self.requests = 0
        self.width = 0
        self.height = 0
        self.value = 0
        self.id = 0
        self.usage = False
        self.diagnostic = None  # ("invalid" | "missing" | "long", text)


def parse_arguments(args):
    """Options as getopt with the string "lgr:h:w:i:v:" hands them over.

    Words that are not options are stepped over (they are moved behind the
    options), "--" ends the options, "--word" is no option the tool knows,
    and the first wrong option ends the reading with the usage text.
    """
    opts = Options()
    if not args:
        opts.usage = True
        return opts
    i = 0
    while i < len(args):
        word = args[i]
        i += 1
        if word == b"--":
            break
        if not word.startswith(b"-") or word == b"-":
            continue
        if word.startswith(b"--"):
            opts.usage = True
            opts.diagnostic = ("long", word)
            return opts
        k = 1
        while k < len(word):
            letter = word[k:k + 1]
            k += 1
            if letter not in OPTION_LETTERS:
                opts.usage = True
                opts.diagnostic = ("invalid", letter)
                return opts
            if letter in TAKES_ARGUMENT:
                if k < len(word):
                    argument = word[k:]
                elif i < len(args):
                    argument = args[i]
                    i += 1
                else:
                    opts.usage = True
                    opts.diagnostic = ("missing", letter)
                    return opts
                if letter == b"r":
                    opts.usage = True
                    return opts
                take_argument(opts, letter, argument)
                break
            take_flag(opts, letter)
    return opts


def take_flag(opts, letter):
    opts.requests |= REQ_SHOW_CROP if letter == b"g" else REQ_LIST


def take_argument(opts, letter, argument):
    if letter == b"w":
        opts.width = read_decimal(argument)
        opts.requests |= REQ_SET_CROP
    elif letter == b"h":
        opts.height = read_decimal(argument)
        opts.requests |= REQ_SET_CROP
    elif letter == b"v":
        opts.value = read_decimal(argument)
        opts.requests |= REQ_VALUE
    elif letter == b"i":
        opts.id = read_hex(argument, opts.id)
        opts.requests |= REQ_ID


def crop_rect(width, height):
    """The centred window: unsigned 32-bit arithmetic, halved downwards."""
    top = (((480 - height) & MASK) // 2 + 1) & MASK
    left = (((752 - width) & MASK) // 2 + 4) & MASK
    return (s32(left), s32(top), width & MASK, height & MASK)


def diagnostic_patterns(argv0, diagnostic):
    """Regular expressions (bytes) for getopt's complaint on stderr: the
    wording of glibc first, then musl's."""
    kind, text = diagnostic
    name = re.escape(argv0)
    if kind == "invalid":
        return [name + b": invalid option -- '" + re.escape(text) + b"'\n",
                name + b": unrecognized option: " + re.escape(text) + b"\n"]
    if kind == "missing":
        return [name + b": option requires an argument -- '" +
                re.escape(text) + b"'\n",
                name + b": option requires an argument: " +
                re.escape(text) + b"\n"]
    return [name + b": unrecognized option '" + re.escape(text) + b"'\n",
            name + b": unrecognized option: " + re.escape(text[2:]) + b"\n"]


# --- The tool ---------------------------------------------------------------

class Ended(Exception):
    def __init__(self, status):
        Exception.__init__(self, status)
        self.status = status


class TooLong(Exception):
    """The run would not end: the model stops it (the sweeps avoid these)."""


LABELS = {1: b"I32", 2: b"BOOL", 3: b"MENU", 4: b"BTN", 5: b"I64",
          6: b"CTRL"}
HEADER = (b"ID:         Control name                     type   val    "
          b"def     min -   max   step")


def hash_x(value, width):
    """printf "%#0<width>x": the 0x counts in the width, 0 has none."""
    if value == 0:
        return b"0" * width
    return b"0x" + (b"%x" % value).rjust(width - 2, b"0")


def text_of(name):
    """A name as "%.*s" with 32 prints it: up to the first zero byte."""
    return name.split(b"\0", 1)[0][:NAME_SIZE]


class Expected:
    def __init__(self):
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.status = 0
        self.usage = False
        self.diagnostic = None
        self.log = []


class Query:
    """ctrl_query as the tool holds it."""

    def __init__(self, id=0):
        self.id = id
        self.type = 0
        self.name = zero_name()
        self.minimum = self.maximum = self.step = self.default = 0
        self.flags = 0

    def take(self, c):
        self.id, self.type, self.name = c.id, c.type, c.name
        self.minimum, self.maximum = c.minimum, c.maximum
        self.step, self.default, self.flags = c.step, c.default, c.flags


class Tool:
    def __init__(self, camera, argv0, limit):
        self.camera = camera
        self.argv0 = argv0
        self.out = Expected()
        self.limit = limit
        self.query = Query()

    def printf(self, data):
        self.out.stdout += data

    def fail(self, prefix, error):
        self.out.stderr += b"%s: %s\n" % (prefix.encode(),
                                          os.strerror(error).encode())
        raise Ended(1)

    def budget(self):
        if self.camera.seen > self.limit:
            raise TooLong()

    def print_usage(self):
        for form in (b"Set crop:      %s -w WIDTH -h HEIGHT\n",
                     b"Show crop:     %s -g\n",
                     b"List Controls: %s -l\n",
                     b"Get Control:   %s -i 0xID\n",
                     b"Set Control:   %s -i 0xID -v VALUE\n"):
            self.printf(form % self.argv0)

    def usage(self):
        self.out.usage = True
        self.print_usage()
        raise Ended(1)

    def main(self, args):
        # --help and --version are answered alone on the command line;
        # anywhere else they are long options like any other.
        if args == [b"--help"]:
            self.print_usage()
            raise Ended(0)
        if args == [b"--version"]:
            self.printf(b"camctl %s\n" % VERSION)
            raise Ended(0)
        opts = parse_arguments(args)
        if opts.usage:
            self.out.diagnostic = opts.diagnostic
            self.usage()
        error = self.camera.open()
        if error:
            self.fail("Can not open /dev/video2", error)
        crop = (0, 0, 0, 0)
        if opts.requests & REQ_SHOW_CROP:
            error, crop = self.camera.g_crop()
            if error:
                self.fail("Error sending v4l2 ioctl", error)
            self.printf(b"left %d, top %d, width %d, height%d\n"
                        % (crop[0], crop[1], s32(crop[2]), s32(crop[3])))
        if opts.requests & REQ_SET_CROP:
            if opts.width == 0 or opts.height == 0:
                self.printf(b"Need height and width\n")
                raise Ended(1)
            error = self.camera.s_crop(crop_rect(opts.width, opts.height))
            if error:
                self.fail("Error sending v4l2 ioctl", error)
        if opts.requests & REQ_LIST:
            self.list_controls()
        if opts.requests & REQ_ID:
            if opts.requests & REQ_VALUE:
                self.set_control(opts.id, opts.value)
            else:
                self.get_control(opts.id)
        raise Ended(0)

    def read_control(self, id):
        error, value = self.camera.g_ctrl(id)
        if error:
            self.fail("VIDIOC_G_CTRL", error)
        return value

    def check_control(self, id):
        """"usable", "unsupported" or "disabled"; self.query as answered."""
        self.query = Query(id)
        error, c = self.camera.queryctrl(id)
        if error:
            if error != errno.EINVAL:
                self.fail("VIDIOC_QUERYCTRL", error)
            return "unsupported"
        self.query.take(c)
        return "disabled" if c.flags & FLAG_DISABLED else "usable"

    def get_control(self, id):
        state = self.check_control(id)
        name = text_of(self.query.name)
        if state == "unsupported":
            self.printf(b"%s is not supported\n" % name)
        elif state == "disabled":
            self.printf(b"%s is not supported (disabled)\n" % name)
        else:
            value = self.read_control(id)
            self.printf(b"Id: %s has value %d\n" % (hash_x(id, 8), value))

    def set_control(self, id, value):
        if self.check_control(id) != "usable":
            # Nothing was written: no confirmation, and status 1.
            self.printf(b"%s is not supported\n" % text_of(self.query.name))
            raise Ended(1)
        error = self.camera.s_ctrl(id, value)
        if error:
            self.fail("VIDIOC_S_CTRL", error)
        self.printf(b"Set id: %s to value %d\n" % (hash_x(id, 8), value))

    def show_control(self, id):
        self.budget()
        q = self.query
        q.id = id
        error, c = self.camera.queryctrl(id)
        if error:
            if error == errno.EINVAL:
                return -1
            self.fail("VIDIOC_QUERYCTRL", error)
        q.take(c)
        if q.flags & FLAG_DISABLED:
            return 0
        value = self.read_control(q.id)
        label = LABELS.get(q.type)
        if label is None:
            return 0
        ranges = (q.default, q.minimum, q.maximum, q.step) \
            if q.type in (1, 2, 3) else (-1, -1, -1, -1)
        self.printf(b"%s: %s %4s %5d [%5d] [%5d - %5d] %5d\n" % (
            (hash_x(q.id, 10), text_of(q.name).ljust(NAME_SIZE), label,
             value) + ranges))
        if q.type == 3:
            self.menu_items()
        return 1

    def menu_items(self):
        q = self.query
        self.printf(b"  Menu items:\n")
        index = q.minimum & MASK
        last = q.maximum & MASK
        if index > last:
            return
        while True:
            self.budget()
            error, name = self.camera.querymenu(q.id, index)
            if error:
                self.fail("VIDIOC_QUERYMENU", error)
            self.printf(b"  %s\n" % text_of(name))
            if index >= last:  # never past 0xffffffff back to 0
                return
            index += 1

    def next_id(self, asked, previous):
        """The id after the answer in self.query. Within a range the answers
        must climb (previous is the range's last answer, None at its start)
        and 0xffffffff has no next id; else the listing ends here."""
        answered = self.query.id
        if (previous is not None and answered <= previous) \
                or answered == MASK:
            self.out.stderr += b"VIDIOC_QUERYCTRL: answered 0x%08x for " \
                b"0x%08x\n" % (answered, asked)
            raise Ended(1)
        return answered + 1, answered

    def list_controls(self):
        self.printf(HEADER + b"\n")
        self.query = Query()
        id, previous = CID_BASE, None
        while True:
            self.show_control(id)
            id, previous = self.next_id(id, previous)
            if id > STANDARD_LAST:
                break
        for first in (PRIVATE_FIRST, CAMERA_FIRST):
            id, previous = first, None
            while self.show_control(id) != -1:
                id, previous = self.next_id(id, previous)


def expect(fixture, args, argv0, limit=200000):
    """What a run of camctl with args on this camera prints, returns and
    asks of the device. Raises TooLong when the run would not end."""
    tool = Tool(Camera(fixture), argv0, limit)
    try:
        tool.main(args)
    except Ended as end:
        tool.out.status = end.status
    tool.out.log = tool.camera.log
    return tool.out


def allowed_writes(args):
    """The only write lines a run with args may send, from the command line
    alone: the centred window for -w/-h, the -v value to the -i id."""
    opts = parse_arguments(args)
    allowed = set()
    if opts.usage:
        return allowed
    if opts.requests & REQ_SET_CROP and opts.width and opts.height:
        allowed.add("VIDIOC_S_CROP type=1 left=%d top=%d width=%d height=%d"
                    % crop_rect(opts.width, opts.height))
    if opts.requests & REQ_ID and opts.requests & REQ_VALUE:
        allowed.add("VIDIOC_S_CTRL id=0x%08x value=%d" % (opts.id,
                                                          opts.value))
    return allowed
