// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Which descriptors are the simulated node. Under camctl-sim, /dev/video2
 * is an empty regular file of the run's own (CAMSIM_NODE names it), so
 * whatever opened it, by any spelling, a dup or a stream, the descriptor
 * is that file: its identity (device and inode) says it is the node.
 * Without the runner the library hands out descriptors of an anonymous file
 * for the exact path, and remembers them.
 */
#include "camsim.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct identity {
	uint64_t dev;
	uint64_t ino;
};

/*
 * The kernel's statx record, as far as it is read here, so that every C
 * library builds it (musl before 1.2.5 has none); 256 bytes as the
 * kernel writes them.
 */
struct kernel_statx {
	uint32_t mask, blksize;
	uint64_t attributes;
	uint32_t nlink, uid, gid;
	uint16_t mode, spare0;
	uint64_t ino, size, blocks, attributes_mask;
	uint64_t times[8]; /* atime, btime, ctime, mtime */
	uint32_t rdev_major, rdev_minor, dev_major, dev_minor;
	uint64_t spare[14];
};
#define KERNEL_STATX_TYPE 0x0001u
#define KERNEL_STATX_INO  0x0100u

/*
 * The file's own identity, straight from the kernel: stat and fstat of the
 * node may be answered as the device's elsewhere in the library.
 */
static int identity_at(int dirfd, const char *path, int flags,
		       struct identity *id)
{
#ifdef SYS_statx
	struct kernel_statx stx;

	if (syscall(SYS_statx, dirfd, path, flags,
		    KERNEL_STATX_TYPE | KERNEL_STATX_INO, &stx) == 0) {
		if (!S_ISREG(stx.mode))
			return -1; /* a stand-in is a regular file */
		id->dev = ((uint64_t)stx.dev_major << 32) | stx.dev_minor;
		id->ino = stx.ino;
		return 0;
	}
#endif
	(void)dirfd;
	(void)path;
	(void)flags;
	return -1;
}

/* The stand-in's identity, read once: 1 known, -1 none (no runner). */
static struct {
	int state;
	struct identity id;
} stand_in;

static int have_stand_in(void)
{
	const char *path;

	if (!stand_in.state) {
		path = getenv(SIM_NODE_ENV);
		stand_in.state = path && *path &&
						 identity_at(AT_FDCWD, path, 0,
							     &stand_in.id) == 0
					 ? 1
					 : -1;
	}
	return stand_in.state > 0;
}

static int is_stand_in(int dirfd, const char *path, int flags)
{
	struct identity id;

	return identity_at(dirfd, path, flags, &id) == 0 &&
	       id.dev == stand_in.id.dev && id.ino == stand_in.id.ino;
}

/* Descriptors handed out for the device without a stand-in; -1 is free. */
#define MAX_DEVICE_FDS 16
static int device_fds[MAX_DEVICE_FDS] = {-1, -1, -1, -1, -1, -1, -1, -1,
					 -1, -1, -1, -1, -1, -1, -1, -1};

static int *device_slot(int fd)
{
	int i;

	for (i = 0; i < MAX_DEVICE_FDS; i++)
		if (device_fds[i] == fd)
			return &device_fds[i];
	return NULL;
}

/*
 * Without the runner the node's descriptors are of an anonymous file of the
 * library's own, so that they depend on no file of the machine: a
 * /dev/null that another program has replaced, or removed for a moment,
 * would make the camera fail to open.
 */
int sim_node_open(int flags, mode_t mode)
{
	int fd;

	if (have_stand_in())
		return sim_real_open(getenv(SIM_NODE_ENV), flags, mode);
	fd = memfd_create("camctl-sim-node",
			  flags & O_CLOEXEC ? MFD_CLOEXEC : 0);
	if (fd >= 0 && (flags & O_NONBLOCK))
		fcntl(fd, F_SETFL, O_NONBLOCK);
	return fd;
}

int sim_node_opened(int fd)
{
	int *slot;

	if (have_stand_in())
		return 0;
	slot = device_slot(-1);
	if (!slot)
		return -1;
	*slot = fd;
	return 0;
}

void sim_node_closed(int fd)
{
	int *slot = fd >= 0 && !have_stand_in() ? device_slot(fd) : NULL;

	if (slot)
		*slot = -1;
}

int sim_is_device_fd(int fd)
{
	if (fd < 0)
		return 0;
	if (have_stand_in())
		return is_stand_in(fd, "", AT_EMPTY_PATH);
	return device_slot(fd) != NULL;
}

/* A request's type, bits 8 to 15 of its code on every architecture. */
#define IOC_TYPE(code) (((code) >> 8) & 0xffu)

/* Only V4L2 requests pay for a look at the file. */
int sim_is_device_request(int fd, unsigned int code)
{
	if (have_stand_in() && IOC_TYPE(code) != 'V')
		return 0;
	return sim_is_device_fd(fd);
}

int sim_is_device_path(const char *path)
{
	if (!path)
		return 0;
	if (have_stand_in() && is_stand_in(AT_FDCWD, path, 0))
		return 1;
	return strcmp(path, SIM_DEVICE_PATH) == 0;
}
