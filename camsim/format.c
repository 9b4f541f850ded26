// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The fixture format's words and the text of its items (camctl-fixture(5)),
 * shared by the recorder, which writes fixtures, and the simulated camera,
 * which reads them and writes state files.
 */
#define _POSIX_C_SOURCE 200809L

#include "format.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *const keywords[KW_COUNT] = {
	[KW_VERSION] = "version",
	[KW_RECORDED] = "recorded",
	[KW_HAND_WRITTEN] = "hand-written",
	[KW_END] = "end",
	[KW_CROP] = "crop",
	[KW_CROPCAP] = "cropcap",
	[KW_CROP_PROBE] = "crop-probe",
	[KW_CONTROL] = "control",
	[KW_MENU] = "menu",
	[KW_FAIL] = "fail",
	[KW_FAIL_NTH] = "fail-nth",
	[KW_ALIAS] = "alias",
	[KW_MENU_ANY] = "menu-any",
	[KW_QUIRK] = "quirk",
	[KW_ARRAY] = "array",
	[KW_PAYLOAD] = "payload",
	[KW_AUTO_CLUSTER] = "auto-cluster",
	[KW_VALUE] = "value",
};

static const char *const request_names[REQ_COUNT] = {
	[REQ_OPEN] = "open",
	[REQ_G_CROP] = "VIDIOC_G_CROP",
	[REQ_S_CROP] = "VIDIOC_S_CROP",
	[REQ_QUERYCTRL] = "VIDIOC_QUERYCTRL",
	[REQ_G_CTRL] = "VIDIOC_G_CTRL",
	[REQ_S_CTRL] = "VIDIOC_S_CTRL",
	[REQ_QUERYMENU] = "VIDIOC_QUERYMENU",
	[REQ_QUERY_EXT_CTRL] = "VIDIOC_QUERY_EXT_CTRL",
	[REQ_QUERYCAP] = "VIDIOC_QUERYCAP",
	[REQ_CROPCAP] = "VIDIOC_CROPCAP",
};

/* Every name the reader takes. An alias comes after its main name, so a
 * name looked up for a number is the main one. */
#define ERRNO_NAME(e)                                                          \
	{                                                                      \
		e, #e                                                          \
	}

static const struct {
	int error;
	const char *name;
} errno_names[] = {
	ERRNO_NAME(EPERM),	 ERRNO_NAME(ENOENT),	ERRNO_NAME(ESRCH),
	ERRNO_NAME(EINTR),	 ERRNO_NAME(EIO),	ERRNO_NAME(ENXIO),
	ERRNO_NAME(E2BIG),	 ERRNO_NAME(EBADF),	ERRNO_NAME(EAGAIN),
	ERRNO_NAME(EWOULDBLOCK), ERRNO_NAME(ENOMEM),	ERRNO_NAME(EACCES),
	ERRNO_NAME(EFAULT),	 ERRNO_NAME(EBUSY),	ERRNO_NAME(EEXIST),
	ERRNO_NAME(ENODEV),	 ERRNO_NAME(ENOTDIR),	ERRNO_NAME(EISDIR),
	ERRNO_NAME(EINVAL),	 ERRNO_NAME(ENFILE),	ERRNO_NAME(EMFILE),
	ERRNO_NAME(ENOTTY),	 ERRNO_NAME(EFBIG),	ERRNO_NAME(ENOSPC),
	ERRNO_NAME(ESPIPE),	 ERRNO_NAME(EROFS),	ERRNO_NAME(EPIPE),
	ERRNO_NAME(EDOM),	 ERRNO_NAME(ERANGE),	ERRNO_NAME(ENOSYS),
	ERRNO_NAME(ENODATA),	 ERRNO_NAME(ETIME),	ERRNO_NAME(ENOMSG),
	ERRNO_NAME(EPROTO),	 ERRNO_NAME(EOVERFLOW), ERRNO_NAME(EILSEQ),
	ERRNO_NAME(EOPNOTSUPP),	 ERRNO_NAME(ENOTSUP),	ERRNO_NAME(ETIMEDOUT),
	ERRNO_NAME(ENOLINK),	 ERRNO_NAME(ESHUTDOWN), ERRNO_NAME(ECANCELED),
};

/* A recording names only the errors drivers answer the crop and control
 * requests with, any other by its number, as recordings always have. */
static const int recorded_errnos[] = {ENOTTY, EINVAL, ENODATA, EACCES,
				      EPERM,  EIO,    EBUSY};

#define N_ERRNO_NAMES (sizeof(errno_names) / sizeof(errno_names[0]))

enum fix_keyword fix_keyword(const char *word)
{
	int k;

	for (k = 0; k < KW_COUNT; k++)
		if (strcmp(word, keywords[k]) == 0)
			break;
	return (enum fix_keyword)k;
}

const char *fix_request_name(enum fix_request request)
{
	return request_names[request];
}

enum fix_request fix_request_parse(const char *name)
{
	int r;

	for (r = 0; r < REQ_COUNT; r++)
		if (strcmp(name, request_names[r]) == 0)
			break;
	return (enum fix_request)r;
}

const char *fix_errno_name(int error)
{
	size_t i;

	for (i = 0; i < N_ERRNO_NAMES; i++)
		if (errno_names[i].error == error)
			return errno_names[i].name;
	return NULL;
}

/* The name a recording gives the error, or NULL for its number. */
static const char *recorded_name(int error)
{
	size_t i;

	for (i = 0; i < sizeof(recorded_errnos) / sizeof(recorded_errnos[0]);
	     i++)
		if (recorded_errnos[i] == error)
			return fix_errno_name(error);
	return NULL;
}

int fix_errno_parse(const char *text)
{
	size_t i;
	char *end;
	long value;

	for (i = 0; i < N_ERRNO_NAMES; i++)
		if (strcmp(errno_names[i].name, text) == 0)
			return errno_names[i].error;
	value = strtol(text, &end, 0);
	if (end == text || *end || value < 1 || value > 4095)
		return 0;
	return (int)value;
}

/*
 * A backslash is doubled, a space at either end is \s (the separator
 * before a name and the end of the line would hide it), and a byte that
 * is no printable ASCII is \xNN; every other byte is itself.
 */
size_t fix_escape_name(char *out, size_t size, const unsigned char *bytes,
		       size_t n)
{
	char piece[5];
	size_t i, len = 0, k;

	for (i = 0; i < n; i++) {
		unsigned char c = bytes[i];

		if (c == '\\')
			strcpy(piece, "\\\\");
		else if (c == ' ' && (i == 0 || i == n - 1))
			strcpy(piece, "\\s");
		else if (c < 0x20 || c >= 0x7f)
			snprintf(piece, sizeof(piece), "\\x%02x", c);
		else
			piece[0] = (char)c, piece[1] = '\0';
		for (k = 0; piece[k]; k++, len++)
			if (len + 1 < size)
				out[len] = piece[k];
	}
	if (size)
		out[len < size ? len : size - 1] = '\0';
	return len;
}

static int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* \xNN, \\ and \s decoded; each byte is checked as it comes. */
enum fix_name_error fix_unescape_name(const char *text, unsigned char *name)
{
	const char *p = text;
	size_t len = 0;
	int hi, lo;
	unsigned char byte;

	memset(name, 0, FIX_NAME_SIZE);
	while (*p) {
		byte = (unsigned char)*p++;
		if (byte == '\\') {
			if (*p == '\\') {
				p++;
			} else if (*p == 's') {
				byte = ' ';
				p++;
			} else if (*p == 'x' && (hi = hex_digit(p[1])) >= 0 &&
				   (lo = hex_digit(p[2])) >= 0) {
				byte = (unsigned char)(hi << 4 | lo);
				p += 3;
			} else {
				return NAME_BAD_ESCAPE;
			}
		}
		if (len == FIX_NAME_SIZE)
			return NAME_TOO_LONG;
		name[len++] = byte;
	}
	return NAME_OK;
}

static void put(struct fix_text *t, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

/* Appends to the line being made; one that does not fit fills the rest. */
static void put(struct fix_text *t, const char *fmt, ...)
{
	va_list ap;
	int n;

	if (t->len >= t->size)
		return;
	va_start(ap, fmt);
	n = vsnprintf(t->buf + t->len, t->size - t->len, fmt, ap);
	va_end(ap);
	if (n < 0 || (size_t)n >= t->size - t->len)
		t->len = t->size;
	else
		t->len += (size_t)n;
}

/* A NAME field, the last of its line. */
static void put_name(struct fix_text *t, const unsigned char *name, size_t n)
{
	size_t need;

	if (t->len >= t->size)
		return;
	need = fix_escape_name(t->buf + t->len, t->size - t->len, name, n);
	if (need >= t->size - t->len)
		t->len = t->size;
	else
		t->len += need;
	put(t, "\n");
}

void fix_put_version(struct fix_text *t, int version)
{
	put(t, "%s %d\n", keywords[KW_VERSION], version);
}

void fix_put_word(struct fix_text *t, enum fix_keyword keyword)
{
	put(t, "%s\n", keywords[keyword]);
}

static void put_window(struct fix_text *t, const struct fix_window *w)
{
	put(t, " %d %d %u %u", w->left, w->top, w->width, w->height);
}

void fix_put_crop(struct fix_text *t, const struct fix_window *w)
{
	put(t, "%s", keywords[KW_CROP]);
	put_window(t, w);
	put(t, "\n");
}

void fix_put_cropcap(struct fix_text *t, const struct fix_window *bounds,
		     const struct fix_window *defrect,
		     const struct fix_fraction *aspect)
{
	put(t, "%s", keywords[KW_CROPCAP]);
	put_window(t, bounds);
	put_window(t, defrect);
	if (aspect->numerator != 1 || aspect->denominator != 1)
		put(t, " %u %u", aspect->numerator, aspect->denominator);
	put(t, "\n");
}

/* An errno by the name a recording gives it, or its number. */
static void put_errno(struct fix_text *t, int error)
{
	const char *name = recorded_name(error);

	if (name)
		put(t, " %s", name);
	else
		put(t, " %d", error);
}

void fix_put_crop_probe(struct fix_text *t, const struct fix_window *sent,
			const struct fix_window *kept, int error)
{
	put(t, "%s", keywords[KW_CROP_PROBE]);
	put_window(t, sent);
	if (error)
		put_errno(t, error);
	else
		put_window(t, kept);
	put(t, "\n");
}

void fix_put_fail(struct fix_text *t, enum fix_request request, int error)
{
	put(t, "%s %s", keywords[KW_FAIL], request_names[request]);
	put_errno(t, error);
	put(t, "\n");
}

void fix_put_control(struct fix_text *t, const struct fix_control *c,
		     const unsigned char *name, size_t n)
{
	put(t, "%s %#010x %u %d %d %d %d %d 0x%04x ", keywords[KW_CONTROL],
	    c->id, c->type, c->minimum, c->maximum, c->step, c->default_value,
	    c->value, c->flags);
	put_name(t, name, n);
}

void fix_put_control64(struct fix_text *t, const struct fix_control64 *c,
		       const unsigned char *name, size_t n)
{
	put(t, "%s %#010x %u %lld %lld %llu %lld %lld 0x%04x ",
	    keywords[KW_CONTROL], c->id, c->type, (long long)c->minimum,
	    (long long)c->maximum, (unsigned long long)c->step,
	    (long long)c->default_value, (long long)c->value, c->flags);
	put_name(t, name, n);
}

void fix_put_menu(struct fix_text *t, uint32_t id, long long index,
		  const unsigned char *name, size_t n)
{
	put(t, "%s %#010x %lld ", keywords[KW_MENU], id, index);
	put_name(t, name, n);
}

void fix_put_auto_cluster(struct fix_text *t, const struct fix_cluster *c)
{
	int i;

	put(t, "%s %#010x %lld 0x%04x", keywords[KW_AUTO_CLUSTER], c->id,
	    (long long)c->manual, c->flags);
	for (i = 0; i < c->n_members && i < FIX_MAX_MEMBERS; i++)
		put(t, " %#010x", c->members[i]);
	put(t, "\n");
}

void fix_put_array(struct fix_text *t, const struct fix_shape *shape)
{
	uint32_t i;

	put(t, "%s %#010x %u %u", keywords[KW_ARRAY], shape->id,
	    shape->elem_size, shape->elems);
	for (i = 0; i < shape->nr_of_dims && i < FIX_MAX_DIMS; i++)
		put(t, " %u", shape->dims[i]);
	put(t, "\n");
}

void fix_put_payload(struct fix_text *t, uint32_t id, uint32_t offset,
		     const unsigned char *bytes, size_t n)
{
	size_t i;

	put(t, "%s %#010x %u ", keywords[KW_PAYLOAD], id, offset);
	for (i = 0; i < n && i < FIX_PAYLOAD_LINE; i++)
		put(t, "%02x", bytes[i]);
	put(t, "\n");
}

/* A digit of a payload line: lower case only, one spelling a byte. */
static int lower_hex_digit(char c)
{
	return c >= 'A' && c <= 'F' ? -1 : hex_digit(c);
}

long fix_unhex(const char *text, unsigned char *out, size_t size)
{
	size_t i, n = strlen(text);
	int hi, lo;

	if (n % 2 || n / 2 > size)
		return -1;
	for (i = 0; i < n / 2; i++) {
		hi = lower_hex_digit(text[2 * i]);
		lo = lower_hex_digit(text[2 * i + 1]);
		if (hi < 0 || lo < 0)
			return -1;
		out[i] = (unsigned char)(hi << 4 | lo);
	}
	return (long)(n / 2);
}

void fix_put_value(struct fix_text *t, uint32_t id, int64_t value)
{
	put(t, "%s 0x%08x %lld\n", keywords[KW_VALUE], id, (long long)value);
}
