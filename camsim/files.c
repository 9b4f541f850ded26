// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The state and log files the user names are checked before the command
 * starts, so that the run harms nothing: each is a regular file the user
 * can write, or one the user may create, and neither is the fixture nor
 * the other. A symbolic link is followed, and the library then writes its
 * target (in the target's directory), so the link stays a link. A device,
 * a FIFO, a directory or a socket is refused: the state file is replaced
 * on each write, which would turn /dev/null into a regular file, and a
 * FIFO would hold the run until someone writes into it.
 */
#include "runner.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static _Noreturn void refuse(const char *given, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));

static _Noreturn void refuse(const char *given, const char *fmt, ...)
{
	va_list ap;

	fprintf(stderr, "camctl-sim: %s: ", given);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	exit(RUNNER_BAD_FILE);
}

static const char *kind(mode_t mode)
{
	if (S_ISDIR(mode))
		return "a directory";
	if (S_ISCHR(mode) || S_ISBLK(mode))
		return "a device";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISSOCK(mode))
		return "a socket";
	return "not a regular file";
}

int absolute_path(const char *path, char *buf, size_t size)
{
	char cwd[PATH_MAX];
	int n;

	if (path[0] == '/')
		n = snprintf(buf, size, "%s", path);
	else if (!getcwd(cwd, sizeof(cwd)))
		return -1;
	else
		n = snprintf(buf, size, "%s/%s", cwd, path);
	if (n < 0 || (size_t)n >= size) {
		errno = ENAMETOOLONG;
		return -1;
	}
	return 0;
}

/*
 * Whether the user may write PATH (and enter it, for a directory). The
 * command holds no capability, so root too gets what the mode grants.
 */
static int writable(const char *path, int mode)
{
	struct stat st;
	mode_t want;

	if (geteuid() != 0)
		return access(path, mode);
	if (stat(path, &st) < 0)
		return -1;
	want = st.st_uid == 0		? S_IWUSR | (mode & X_OK ? S_IXUSR : 0)
	       : st.st_gid == getegid() ? S_IWGRP | (mode & X_OK ? S_IXGRP : 0)
					: S_IWOTH | (mode & X_OK ? S_IXOTH : 0);
	if ((st.st_mode & want) == want)
		return 0;
	errno = EACCES;
	return -1;
}

/* The directory of PATH must let the user make files in it. */
static int directory_writable(const char *path)
{
	char dir[PATH_MAX];
	char *slash;

	snprintf(dir, sizeof(dir), "%s", path);
	slash = strrchr(dir, '/');
	if (slash == dir)
		slash[1] = '\0';
	else if (slash)
		*slash = '\0';
	return writable(dir, W_OK | X_OK);
}

static int same(const struct named_file *a, const struct named_file *b)
{
	if (a->st.st_ino && b->st.st_ino)
		return a->st.st_dev == b->st.st_dev &&
		       a->st.st_ino == b->st.st_ino;
	return strcmp(a->path, b->path) == 0;
}

void check_file(const char *given, struct named_file *file,
		const struct named_file *const *others)
{
	char path[PATH_MAX];
	const char *role = file->role;
	size_t i;

	if (absolute_path(given, path, sizeof(path)) < 0)
		refuse(given, "%s cannot be named: %s", role, strerror(errno));
	memset(&file->st, 0, sizeof(file->st));
	if (lstat(path, &file->st) < 0) {
		if (errno != ENOENT)
			refuse(given, "%s cannot be read: %s", role,
			       strerror(errno));
		snprintf(file->path, sizeof(file->path), "%s", path);
	} else if (!realpath(path, file->path) ||
		   stat(file->path, &file->st) < 0) {
		refuse(given, "%s is a symbolic link to nothing: %s", role,
		       strerror(errno));
	} else if (!S_ISREG(file->st.st_mode)) {
		refuse(given, "%s must be a regular file, not %s", role,
		       kind(file->st.st_mode));
	} else if (writable(file->path, W_OK) < 0) {
		refuse(given, "%s cannot be written: %s", role,
		       strerror(errno));
	}
	/* The state file is replaced, and a log is made, in its directory. */
	if ((file->replaced || !file->st.st_ino) &&
	    directory_writable(file->path) < 0)
		refuse(given, "%s cannot be %s: %s", role,
		       file->st.st_ino ? "replaced" : "created",
		       strerror(errno));
	for (i = 0; others[i]; i++)
		if (others[i]->path[0] && same(file, others[i]))
			refuse(given, "%s cannot be %s", role, others[i]->role);
}
