// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/* Line and field parsing for the fixture and the state file. */
#include "camsim.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef CAMSIM_FUZZ
jmp_buf sim_fuzz_exit;
#endif

/*
 * The last line read when the file ends inside it, without its line end:
 * a recording always ends its lines, so an error there is a copy cut short.
 * Only the name's address is kept, to be compared.
 */
static struct {
	const char *file;
	int line;
} unended;

/*
 * A broken fixture must never let a test pass, so it ends the process with a
 * status the tool itself never uses. The message goes straight to fd 2: the
 * tool's stdio buffers are none of our business. The fuzz target, which
 * reads one file after another, is given the end back instead.
 */
void sim_die(const char *file, int line, const char *fmt, ...)
{
	char msg[512];
	int n;
	ssize_t written;
	va_list ap;

#ifdef CAMSIM_FUZZ
	longjmp(sim_fuzz_exit, 1);
#endif
	if (line > 0)
		n = snprintf(msg, sizeof(msg), "camctl-sim: %s:%d: ", file,
			     line);
	else
		n = snprintf(msg, sizeof(msg), "camctl-sim: %s: ", file);
	if (n < 0 || (size_t)n >= sizeof(msg))
		n = 0;
	va_start(ap, fmt);
	vsnprintf(msg + n, sizeof(msg) - (size_t)n - 1, fmt, ap);
	va_end(ap);
	if (line > 0 && line == unended.line && file == unended.file) {
		n = (int)strlen(msg);
		snprintf(msg + n, sizeof(msg) - (size_t)n - 1,
			 " (the file ends inside this line: the copy is cut "
			 "short)");
	}
	n = (int)strlen(msg);
	msg[n++] = '\n';
	written = write(2, msg, (size_t)n);
	(void)written; /* nothing better to do if stderr is gone */
	_exit(99);
}

/*
 * A UTF-8 byte-order mark, which some editors put at the start of a text
 * file, is skipped; UTF-16 text, whose zero bytes end a line early, is
 * named before its line is looked at.
 */
static void refuse_utf16(const char *buf, const struct sim_cursor *cur)
{
	const unsigned char *b = (const unsigned char *)buf;

	if ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff))
		sim_die(cur->file, cur->line,
			"the file is UTF-16 text (its byte-order mark says "
			"so): save it as ASCII or UTF-8");
}

static char *skip_mark(char *buf)
{
	const unsigned char *b = (const unsigned char *)buf;

	return b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf ? buf + 3 : buf;
}

/* Reads one line without its end (LF or CR LF); 0 at the end of the file. */
int sim_read_line(FILE *stream, char *buf, struct sim_cursor *cur)
{
	size_t len;

	unended.file = NULL;
	if (!fgets(buf, SIM_MAX_LINE, stream)) {
		if (ferror(stream))
			sim_die(cur->file, cur->line + 1, "cannot read: %s",
				strerror(errno));
		return 0;
	}
	cur->line++;
	if (cur->line == 1)
		refuse_utf16(buf, cur);
	len = strlen(buf);
	if (len > 0 && buf[len - 1] == '\n') {
		buf[--len] = '\0';
	} else if (!feof(stream)) {
		sim_die(cur->file, cur->line, "line longer than %d bytes",
			SIM_MAX_LINE - 2);
	} else if (!cur->hand_written) {
		unended.file = cur->file;
		unended.line = cur->line;
	}
	if (len > 0 && buf[len - 1] == '\r')
		buf[--len] = '\0';
	cur->p = cur->line == 1 ? skip_mark(buf) : buf;
	return 1;
}

static int is_separator(char c)
{
	return c == ' ' || c == '\t';
}

/*
 * Returns the next field, or NULL at the end of the line. Exactly one
 * separator after the field is consumed, so that what is left is the rest
 * of the line as a NAME field sees it.
 */
char *sim_next_field(struct sim_cursor *cur)
{
	char *start = cur->p;
	char *end;

	while (is_separator(*start))
		start++;
	if (!*start) {
		cur->p = start;
		return NULL;
	}
	end = start;
	while (*end && !is_separator(*end))
		end++;
	if (*end)
		*end++ = '\0';
	cur->p = end;
	return start;
}

char *sim_need_field(struct sim_cursor *cur, const char *what)
{
	char *field = sim_next_field(cur);

	if (!field)
		sim_die(cur->file, cur->line, "missing %s", what);
	return field;
}

/*
 * A number in C notation that fits 32 bits either as signed or as unsigned;
 * the caller takes the bit pattern as the type of its field.
 */
uint32_t sim_parse_u32(struct sim_cursor *cur, const char *field,
		       const char *what)
{
	char *end;
	long long value;

	errno = 0;
	value = strtoll(field, &end, 0);
	if (end == field || *end)
		sim_die(cur->file, cur->line, "%s '%s' is not a number", what,
			field);
	if (errno || value < INT32_MIN || value > (long long)UINT32_MAX)
		sim_die(cur->file, cur->line, "%s '%s' does not fit 32 bits",
			what, field);
	return (uint32_t)value;
}

uint32_t sim_field_u32(struct sim_cursor *cur, const char *what)
{
	return sim_parse_u32(cur, sim_need_field(cur, what), what);
}

void sim_field_window(struct sim_cursor *cur, struct fix_window *w)
{
	w->left = (int32_t)sim_field_u32(cur, "LEFT");
	w->top = (int32_t)sim_field_u32(cur, "TOP");
	w->width = sim_field_u32(cur, "WIDTH");
	w->height = sim_field_u32(cur, "HEIGHT");
}

void sim_need_room(struct sim_cursor *cur, int n, int max, const char *what)
{
	if (n >= max)
		sim_die(cur->file, cur->line, "more than %d %s", max, what);
}

void sim_expect_end(struct sim_cursor *cur)
{
	char *field = sim_next_field(cur);

	if (field)
		sim_die(cur->file, cur->line, "unexpected '%s' at end of line",
			field);
}

/*
 * The rest of a version line is the version WHAT names: KNOWN, or refused
 * with the version as the line gives it.
 */
void sim_check_version(struct sim_cursor *cur, const char *what, int known)
{
	char *text = sim_need_field(cur, "VERSION");
	char *end;
	long long version;

	if (*cur->p)
		text[strlen(text)] = ' '; /* the rest of the line, as given */
	end = text + strlen(text);
	while (end > text && (end[-1] == ' ' || end[-1] == '\t'))
		*--end = '\0';
	cur->p = end;
	errno = 0;
	version = strtoll(text, &end, 0);
	if (end != text && !*end && !errno && version == known)
		return;
	if (end != text && !*end)
		sim_die(cur->file, cur->line,
			"%s version %s is not known: this camctl-sim reads "
			"version %d",
			what, text, known);
	sim_die(cur->file, cur->line,
		"%s version '%s' is not known: this camctl-sim reads version "
		"%d",
		what, text, known);
}
