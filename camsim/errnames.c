// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/* Symbolic errno names, for fault lines in fixtures and for the log. */
#include "camsim.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ERRNO_NAME(e)                                                          \
	{                                                                      \
		e, #e                                                          \
	}

/* An alias comes after its main name, so the log prints the main one. */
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

#define N_ERRNO_NAMES (sizeof(errno_names) / sizeof(errno_names[0]))

/* The name, or the number when the table has none; "0" for success. */
const char *sim_errno_name(int error, char *buf, size_t size)
{
	size_t i;

	if (error == 0)
		return "0";
	for (i = 0; i < N_ERRNO_NAMES; i++)
		if (errno_names[i].error == error)
			return errno_names[i].name;
	snprintf(buf, size, "%d", error);
	return buf;
}

/* A name from the table or a number from 1 to 4095 (the kernel's range). */
int sim_errno_parse(const char *text)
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
