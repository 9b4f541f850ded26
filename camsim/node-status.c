// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * What a program sees of the node itself, outside its requests: a
 * character device of the V4L2 major, and the uevent file of its sysfs
 * entry, which tells which kind of V4L2 node it is. Tools such as v4l2-ctl
 * look at both before they open a node. Every other path and descriptor
 * goes to libc untouched.
 */
/* As in interpose.c: the plain symbols, the 64-bit variants defined too. */
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include "camsim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

/* musl defines these as macros of the plain names. */
#undef stat64
#undef lstat64
#undef fstat64
#undef fstatat64
#undef fopen64

#define EXPORT __attribute__((visibility("default")))

/*
 * videodev's major, and the minor the kernel gives the third video node;
 * a path's status is that of /dev/null, a character device every machine
 * has, with this kind and number, and the mode udev gives it.
 */
#define NODE_MAJOR  81
#define NODE_MINOR  2
#define NODE_MODE   (S_IFCHR | 0660)
#define NODE_BEHIND "/dev/null"
#define NODE_UEVENT "/sys/dev/char/81:2/uevent"

static const char uevent[] = "MAJOR=81\nMINOR=2\nDEVNAME=video2\n";
/* A sub-device's recording: /dev/video2 is then a link to, or a bind
 * mount of, the sub-device's node, and its uevent file says so. */
static const char subdev_uevent[] = "MAJOR=81\nMINOR=2\nDEVNAME=v4l-subdev0\n";

/* The next definition of NAME (libc's) into fn; ENOSYS if there is none. */
static int find_next(void *fn, const char *name)
{
	void *sym = dlsym(RTLD_NEXT, name);

	memcpy(fn, &sym, sizeof(sym)); /* ISO C has no void * to fn cast */
	if (!sym)
		errno = ENOSYS;
	return sym != NULL;
}

/* Without a camera there is no node: its open fails with ENOENT. */
static int camera_present(void)
{
	const char *fixture = getenv("CAMSIM_FIXTURE");

	return fixture && *fixture;
}

/*
 * The path to look at in place of PATH, which NODE says is the node's or
 * not: /dev/null for the node, NULL (ENOENT) for the node on a machine
 * without a camera, as its open fails there.
 */
static const char *behind(const char *path, int node)
{
	if (!node)
		return path;
	if (camera_present())
		return NODE_BEHIND;
	errno = ENOENT;
	return NULL;
}

/*
 * Whether PATH at DIRFD is the node: 1 by its path, 2 by the descriptor
 * itself (an empty path); a path relative to dirfd is never the node, as
 * for openat.
 */
#define NODE_BY_PATH 1
#define NODE_BY_FD   2
static int is_node_at(int dirfd, const char *path, int flags)
{
	if (path && !path[0] && (flags & AT_EMPTY_PATH))
		return sim_is_device_fd(dirfd) ? NODE_BY_FD : 0;
	return sim_is_device_path(path);
}

#define NODE_STATUS(st)                                                        \
	do {                                                                   \
		(st)->st_mode = NODE_MODE;                                     \
		(st)->st_rdev = makedev(NODE_MAJOR, NODE_MINOR);               \
	} while (0)

/*
 * The three shapes of stat, for a record of type T: NAME's next definition
 * asked about /dev/null for the node's path, or about the node's own
 * descriptor, its answer then given the node's kind and number.
 */
#define STATUS_OF(sfx, T)                                                      \
	static int path_status##sfx(const char *name, const char *path, T *st) \
	{                                                                      \
		int (*next)(const char *, T *);                                \
		int node = sim_is_device_path(path);                           \
                                                                               \
		if (!find_next(&next, name) || !(path = behind(path, node)) || \
		    next(path, st) < 0)                                        \
			return -1;                                             \
		if (node)                                                      \
			NODE_STATUS(st);                                       \
		return 0;                                                      \
	}                                                                      \
                                                                               \
	static int fd_status##sfx(const char *name, int fd, T *st)             \
	{                                                                      \
		int (*next)(int, T *);                                         \
                                                                               \
		if (!find_next(&next, name) || next(fd, st) < 0)               \
			return -1;                                             \
		if (sim_is_device_fd(fd))                                      \
			NODE_STATUS(st);                                       \
		return 0;                                                      \
	}                                                                      \
                                                                               \
	static int at_status##sfx(const char *name, int dirfd,                 \
				  const char *path, T *st, int flags)          \
	{                                                                      \
		int (*next)(int, const char *, T *, int);                      \
		int node = is_node_at(dirfd, path, flags);                     \
                                                                               \
		if (!find_next(&next, name) ||                                 \
		    !(path = behind(path, node == NODE_BY_PATH)) ||            \
		    next(dirfd, path, st, flags) < 0)                          \
			return -1;                                             \
		if (node)                                                      \
			NODE_STATUS(st);                                       \
		return 0;                                                      \
	}

STATUS_OF(, struct stat)

EXPORT int stat(const char *path, struct stat *st)
{
	return path_status("stat", path, st);
}

EXPORT int lstat(const char *path, struct stat *st)
{
	return path_status("lstat", path, st);
}

EXPORT int fstat(int fd, struct stat *st)
{
	return fd_status("fstat", fd, st);
}

EXPORT int fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
	return at_status("fstatat", dirfd, path, st, flags);
}

#ifdef __GLIBC__
/* The 64-bit forms; the same record on 64-bit machines, not on 32-bit. */
EXPORT int stat64(const char *path, struct stat64 *st);
EXPORT int lstat64(const char *path, struct stat64 *st);
EXPORT int fstat64(int fd, struct stat64 *st);
EXPORT int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags);

STATUS_OF(64, struct stat64)

EXPORT int stat64(const char *path, struct stat64 *st)
{
	return path_status64("stat64", path, st);
}

EXPORT int lstat64(const char *path, struct stat64 *st)
{
	return path_status64("lstat64", path, st);
}

EXPORT int fstat64(int fd, struct stat64 *st)
{
	return fd_status64("fstat64", fd, st);
}

EXPORT int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags)
{
	return at_status64("fstatat64", dirfd, path, st, flags);
}
#endif

#ifdef STATX_TYPE
EXPORT int statx(int dirfd, const char *path, int flags, unsigned int mask,
		 struct statx *stx)
{
	int (*next)(int, const char *, int, unsigned int, struct statx *);
	int node = is_node_at(dirfd, path, flags);

	if (!find_next(&next, "statx") ||
	    !(path = behind(path, node == NODE_BY_PATH)) ||
	    next(dirfd, path, flags, mask, stx) < 0)
		return -1;
	if (node) {
		stx->stx_mode = NODE_MODE;
		stx->stx_rdev_major = NODE_MAJOR;
		stx->stx_rdev_minor = NODE_MINOR;
	}
	return 0;
}
#endif

/*
 * The node's uevent file, as the kernel writes it, where a tool reads
 * which kind of node it is. It is read through its descriptor (C++
 * streams do), so the stream is one of a file in memory.
 */
static FILE *uevent_file(const char *mode)
{
	const char *text;
	size_t n;
	int fd;
	FILE *stream;

	if (sim_load_camera() == 0 && sim_is_subdevice()) {
		text = subdev_uevent;
		n = sizeof(subdev_uevent) - 1;
	} else {
		text = uevent;
		n = sizeof(uevent) - 1;
	}
	fd = memfd_create("uevent", strchr(mode, 'e') ? MFD_CLOEXEC : 0);
	if (fd < 0)
		return NULL;
	if (write(fd, text, n) != (ssize_t)n || !(stream = fdopen(fd, mode))) {
		sim_real_close(fd);
		return NULL;
	}
	/* rewind, not lseek: this file is built without 64-bit offsets. */
	rewind(stream);
	return stream;
}

/* Only a reading of the uevent file is answered; libc does the rest. */
static FILE *node_file(const char *path, const char *mode,
		       const char *next_name)
{
	FILE *(*next)(const char *, const char *);

	if (path && strcmp(path, NODE_UEVENT) == 0 && mode[0] == 'r' &&
	    !strchr(mode, '+') && camera_present())
		return uevent_file(mode);
	if (!find_next(&next, next_name))
		return NULL;
	return next(path, mode);
}

EXPORT FILE *fopen(const char *path, const char *mode)
{
	return node_file(path, mode, "fopen");
}

#ifdef __GLIBC__
EXPORT FILE *fopen64(const char *path, const char *mode);

EXPORT FILE *fopen64(const char *path, const char *mode)
{
	return node_file(path, mode, "fopen64");
}
#endif
