// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The libc entry points through which the tool reaches its device. Only the
 * node /dev/video2 is simulated: every other path and descriptor goes to the
 * next definition (libc) untouched.
 */
/*
 * The functions defined here must be the plain symbols: no fortified inline
 * versions and no redirection to the 64-bit variants, whatever the build or
 * the compiler's defaults ask for. Those variants are defined below too.
 */
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include "camsim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* musl defines these as macros of the plain names. */
#undef open64
#undef openat64
#undef __open64_2
#undef __openat64_2

#define EXPORT __attribute__((visibility("default")))

#ifdef __GLIBC__
typedef unsigned long ioctl_request;
#else
typedef int ioctl_request;
#endif

EXPORT int open64(const char *path, int flags, ...);
EXPORT int openat64(int dirfd, const char *path, int flags, ...);
EXPORT int __open_2(const char *path, int flags);
EXPORT int __open64_2(const char *path, int flags);
EXPORT int __openat_2(int dirfd, const char *path, int flags);
EXPORT int __openat64_2(int dirfd, const char *path, int flags);

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open2_fn)(const char *, int);
typedef int (*openat2_fn)(int, const char *, int);
typedef int (*ioctl_fn)(int, ioctl_request, ...);
typedef int (*close_fn)(int);

static struct {
	open_fn open, open64;
	openat_fn openat, openat64;
	open2_fn open_2, open64_2;
	openat2_fn openat_2, openat64_2;
	ioctl_fn ioctl, ioctl_time64;
	close_fn close;
} next;

/* A libc without a variant (musl has no fortified ones) gets the fallback. */
static void find(void *fn, const char *name, const char *fallback)
{
	void *sym = dlsym(RTLD_NEXT, name);

	if (!sym && fallback)
		sym = dlsym(RTLD_NEXT, fallback);
	memcpy(fn, &sym, sizeof(sym)); /* ISO C has no void * to fn cast */
}

static void find_next(void)
{
	if (next.close)
		return;
	find(&next.open, "open", NULL);
	find(&next.open64, "open64", "open");
	find(&next.openat, "openat", NULL);
	find(&next.openat64, "openat64", "openat");
	find(&next.open_2, "__open_2", NULL);
	find(&next.open64_2, "__open64_2", NULL);
	find(&next.openat_2, "__openat_2", NULL);
	find(&next.openat64_2, "__openat64_2", NULL);
	find(&next.ioctl, "ioctl", NULL);
	find(&next.ioctl_time64, "__ioctl_time64", "ioctl");
	if (!next.open || !next.open64 || !next.openat || !next.openat64 ||
	    !next.ioctl || !next.ioctl_time64)
		sim_die("camsim", 0, "libc lacks open, openat or ioctl");
	find(&next.close, "close", NULL);
	if (!next.close)
		sim_die("camsim", 0, "libc lacks close");
}

int sim_real_open(const char *path, int flags, mode_t mode)
{
	find_next();
	return next.open(path, flags, mode);
}

int sim_real_close(int fd)
{
	find_next();
	return next.close(fd);
}

static int is_device(const char *path)
{
	return path && strcmp(path, SIM_DEVICE_PATH) == 0;
}

static int needs_mode(int flags)
{
#ifdef O_TMPFILE
	if ((flags & O_TMPFILE) == O_TMPFILE)
		return 1;
#endif
	return (flags & O_CREAT) != 0;
}

#define TAKE_MODE(last, flags, mode)                                           \
	do {                                                                   \
		va_list ap;                                                    \
		if (needs_mode(flags)) {                                       \
			va_start(ap, last);                                    \
			mode = (mode_t)va_arg(ap, unsigned int);               \
			va_end(ap);                                            \
		}                                                              \
	} while (0)

/*
 * The camera is read on the first open of the node, not at load time, so a
 * run that never opens it does not depend on the fixture. It then lives, as
 * a driver's state does, until the process ends.
 */
static int camera_error(void)
{
	static int loaded;
	const char *fixture = getenv("CAMSIM_FIXTURE");
	const char *state = getenv("CAMSIM_STATE");

	if (!fixture || !*fixture)
		return ENOENT; /* no camera on this machine */
	if (!loaded) {
		sim_load_fixture(fixture);
		if (state && *state)
			sim_load_state(state);
		loaded = 1;
	}
	return sim_fault_error(REQ_OPEN, 0, 0);
}

/*
 * A real descriptor, so that what the tool does is valid: of the run's
 * stand-in for the node, or of an anonymous file without the runner.
 */
static int open_device(int flags, mode_t mode)
{
	char buf[16], how[24];
	int saved = errno;
	int error;
	int fd = -1;

	sim_count_request();
	error = camera_error();

	if (!error) {
		fd = sim_node_open(flags, mode);
		if (fd < 0) {
			error = errno;
		} else if (sim_node_opened(fd) < 0) {
			next.close(fd);
			error = EMFILE;
		}
	}
	/* A node opened as a standard stream would receive what the tool
	 * means for the terminal: the log says so, and it names the flags
	 * of an open that is not plainly read-write. */
	how[0] = '\0';
	if ((flags & ~O_LARGEFILE) != O_RDWR)
		snprintf(how, sizeof(how), " flags=0x%x", (unsigned)flags);
	if (!error && fd <= 2)
		sim_log("open " SIM_DEVICE_PATH "%s -> 0 on descriptor %d", how,
			fd);
	else
		sim_log("open " SIM_DEVICE_PATH "%s -> %s", how,
			sim_errno_name(error, buf, sizeof(buf)));
	if (error) {
		errno = error;
		return -1;
	}
	errno = saved;
	return fd;
}

EXPORT int open(const char *path, int flags, ...)
{
	mode_t mode = 0;

	TAKE_MODE(flags, flags, mode);
	find_next();
	if (is_device(path))
		return open_device(flags, mode);
	return next.open(path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...)
{
	mode_t mode = 0;

	TAKE_MODE(flags, flags, mode);
	find_next();
	if (is_device(path))
		return open_device(flags, mode);
	return next.open64(path, flags, mode);
}

/* An absolute path ignores dirfd, so only the absolute one is the node. */
EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
	mode_t mode = 0;

	TAKE_MODE(flags, flags, mode);
	find_next();
	if (is_device(path))
		return open_device(flags, mode);
	return next.openat(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
	mode_t mode = 0;

	TAKE_MODE(flags, flags, mode);
	find_next();
	if (is_device(path))
		return open_device(flags, mode);
	return next.openat64(dirfd, path, flags, mode);
}

/* The fortified forms, called when the tool is built with _FORTIFY_SOURCE. */
EXPORT int __open_2(const char *path, int flags)
{
	find_next();
	if (is_device(path))
		return open_device(flags, 0);
	if (next.open_2)
		return next.open_2(path, flags);
	return next.open(path, flags);
}

EXPORT int __open64_2(const char *path, int flags)
{
	find_next();
	if (is_device(path))
		return open_device(flags, 0);
	if (next.open64_2)
		return next.open64_2(path, flags);
	return next.open64(path, flags);
}

EXPORT int __openat_2(int dirfd, const char *path, int flags)
{
	find_next();
	if (is_device(path))
		return open_device(flags, 0);
	if (next.openat_2)
		return next.openat_2(dirfd, path, flags);
	return next.openat(dirfd, path, flags);
}

EXPORT int __openat64_2(int dirfd, const char *path, int flags)
{
	find_next();
	if (is_device(path))
		return open_device(flags, 0);
	if (next.openat64_2)
		return next.openat64_2(dirfd, path, flags);
	return next.openat64(dirfd, path, flags);
}

/* The request code is 32 bits to the kernel, whatever the prototype says. */
static int device_ioctl(ioctl_request request, void *arg)
{
	int saved = errno;
	int error = sim_answer((unsigned int)request, arg);

	if (error) {
		errno = error;
		return -1;
	}
	errno = saved;
	return 0;
}

/* The device's descriptors are answered here, all others by the C library. */
static int route_ioctl(int fd, ioctl_request request, void *arg, int use_time64)
{
	find_next();
	if (sim_is_device_request(fd, (unsigned int)request))
		return device_ioctl(request, arg);
	return (use_time64 ? next.ioctl_time64 : next.ioctl)(fd, request, arg);
}

EXPORT int ioctl(int fd, ioctl_request request, ...)
{
	va_list ap;
	void *arg;

	va_start(ap, request);
	arg = va_arg(ap, void *);
	va_end(ap);
	return route_ioctl(fd, request, arg, 0);
}

#ifdef __GLIBC__
/* What ioctl becomes on 32-bit glibc when time_t is 64 bits. */
EXPORT int __ioctl_time64(int fd, ioctl_request request, ...);

EXPORT int __ioctl_time64(int fd, ioctl_request request, ...)
{
	va_list ap;
	void *arg;

	va_start(ap, request);
	arg = va_arg(ap, void *);
	va_end(ap);
	return route_ioctl(fd, request, arg, 1);
}
#endif

EXPORT int close(int fd)
{
	find_next();
	sim_node_closed(fd);
	return next.close(fd);
}
