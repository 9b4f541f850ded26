// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include "output/output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// errno of the first failed write to standard output, 0 while all went well.
static int output_errno;

static void note_output(int result)
{
	if (result < 0 && output_errno == 0)
		output_errno = errno ? errno : EIO;
}

void report(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	note_output(vprintf(format, args));
	va_end(args);
}

void report_line(const char *text)
{
	note_output(puts(text));
}

void reserve_standard_streams()
{
	// A descriptor that is closed at start-up gets a read-only /dev/null:
	// writes to it still fail (with EBADF, as on the closed descriptor)
	// and the next open cannot land on it. Open takes the lowest free
	// descriptor, so going upwards fills exactly the closed ones.
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) < 0)
			open("/dev/null", O_RDONLY);
	}
}

void end_run()
{
	note_output(fflush(stdout));
	if (output_errno == 0 && ferror(stdout))
		output_errno = EIO;
	if (output_errno != 0) {
		errno = output_errno;
		perror("Error writing standard output");
		fail_run();
	}
	exit(0);
}

void fail_run()
{
	exit(1);
}

void fail_request(const char *what)
{
	// What was printed before the failure comes first also when both
	// streams go to one file.
	int failure = errno;
	fflush(stdout);
	errno = failure;
	perror(what);
	fail_run();
}
