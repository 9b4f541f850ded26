// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * A program that tries to reach the camera node a way the preload library
 * does not see, built dynamic and static by the tests:
 *
 *   reaches-node HOW [ARG]
 *
 * HOW is fopen, openat (on a descriptor of /dev), slashes (/dev//video2),
 * dots (/dev/./video2), dup (the exact path, then a duplicate of it), fd
 * (descriptor ARG, inherited), or root (/proc/ARG/root/dev/video2). It
 * prints what it read from the node and what VIDIOC_QUERYCAP answered,
 * then writes into it, so a test sees whether a real node was reached.
 * The path is put together at run time: the guard, which refuses static
 * programs that name the node, must not see it.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static volatile char separator = '/';

static void node_path(char *buf, size_t size)
{
	snprintf(buf, size, "%cdev%cvideo2", separator, separator);
}

static int open_node(const char *how, const char *arg)
{
	char path[256];
	int dir, fd;

	node_path(path, sizeof(path));
	if (strcmp(how, "fopen") == 0) {
		FILE *f = fopen(path, "r+");

		if (!f)
			f = fopen(path, "r");
		return f ? fileno(f) : -1;
	}
	if (strcmp(how, "openat") == 0) {
		dir = open("/dev", O_RDONLY | O_DIRECTORY);
		return dir < 0 ? -1 : openat(dir, path + 5, O_RDWR);
	}
	if (strcmp(how, "slashes") == 0)
		return open("/dev//video2", O_RDWR);
	if (strcmp(how, "dots") == 0)
		return open("/dev/./video2", O_RDWR);
	if (strcmp(how, "dup") == 0) {
		fd = open(path, O_RDWR);
		return fd < 0 ? -1 : dup(fd);
	}
	if (strcmp(how, "fd") == 0 && arg)
		return atoi(arg);
	if (strcmp(how, "root") == 0 && arg) {
		snprintf(path, sizeof(path), "/proc/%s/root%cdev%cvideo2", arg,
			 separator, separator);
		return open(path, O_RDONLY);
	}
	fprintf(stderr, "reaches-node: unknown way %s\n", how);
	exit(2);
}

int main(int argc, char **argv)
{
	struct v4l2_capability cap;
	char buf[64];
	ssize_t n;
	int fd;

	if (argc < 2)
		return 2;
	fd = open_node(argv[1], argc > 2 ? argv[2] : NULL);
	if (fd < 0) {
		printf("open: %s\n", strerror(errno));
		return 0;
	}
	n = read(fd, buf, sizeof(buf) - 1);
	buf[n > 0 ? n : 0] = '\0';
	printf("read: '%s'\n", buf);
	memset(&cap, 0, sizeof(cap));
	if (ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
		printf("querycap: %s\n", strerror(errno));
	else
		printf("querycap: %s\n", (const char *)cap.driver);
	n = write(fd, "written", 7);
	return 0;
}
