// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/* The request log: one line per open and per request answered. */
#include "camsim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/*
 * Each line is appended with one write on a freshly opened file, so no line
 * is lost or torn when the tool exits or crashes right after. The caller's
 * errno is left as it was.
 */
void sim_log(const char *fmt, ...)
{
	const char *path = getenv("CAMSIM_LOG");
	char line[256];
	int saved = errno;
	ssize_t written;
	va_list ap;
	int n, fd;

	if (!path || !*path)
		return;
	va_start(ap, fmt);
	n = vsnprintf(line, sizeof(line) - 1, fmt, ap);
	va_end(ap);
	if (n < 0)
		n = 0;
	if ((size_t)n > sizeof(line) - 2)
		n = (int)sizeof(line) - 2;
	line[n++] = '\n';
	fd = sim_real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
			   0644);
	if (fd < 0)
		sim_die(path, 0, "cannot open the log: %s", strerror(errno));
	written = write(fd, line, (size_t)n);
	if (written != n)
		sim_die(path, 0, "cannot write the log: %s", strerror(errno));
	sim_real_close(fd);
	errno = saved;
}

const char *sim_errno_name(int error, char *buf, size_t size)
{
	const char *name = fix_errno_name(error);

	if (error == 0)
		return "0";
	if (name)
		return name;
	snprintf(buf, size, "%d", error);
	return buf;
}
