// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Writes what the driver behind /dev/video2 answers as a fixture of the
 * simulated camera (tests/sim/FIXTURES.md) on standard output, so that the
 * kernel test can run the same command lines against the simulator and
 * compare.
 *
 * Every control the driver has is written at its own id, found with
 * V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND, with the record
 * VIDIOC_QUERYCTRL gives for that id and the value VIDIOC_G_CTRL reads; the
 * items of menus are those VIDIOC_QUERYMENU answers. What the framework
 * derives is left for the simulator to derive: nothing is written for the
 * old private ids V4L2_CID_PRIVATE_BASE + n, nor the flags of buttons and
 * class controls. Built static for the machine's processor by the kernel
 * test:
 *   arm-linux-gnueabi-gcc -O2 -static -o fixture-dump fixture-dump.c
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/videodev2.h>

/* More menu items than this are not asked for: no driver here has them. */
#define MAX_ITEMS 1024

static int fd;

/* N bytes as a fixture NAME, escaped so that the file reads them back
 * unchanged; the simulator pads them with zeros. */
static void put_bytes(const unsigned char *bytes, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++) {
		unsigned char c = bytes[i];

		if (c == '\\')
			fputs("\\\\", stdout);
		else if (c == ' ' && (i == 0 || i == n - 1))
			fputs("\\s", stdout);
		else if (c < 0x20 || c >= 0x7f)
			printf("\\x%02x", c);
		else
			putchar(c);
	}
	putchar('\n');
}

/* A name field: the bytes before the first zero, all 32 if it has none. */
static void put_name(const unsigned char *name, size_t size)
{
	put_bytes(name, strnlen((const char *)name, size));
}

static void put_crop(void)
{
	struct v4l2_crop crop;

	memset(&crop, 0, sizeof(crop));
	crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	if (ioctl(fd, VIDIOC_G_CROP, &crop) < 0) {
		printf("# VIDIOC_G_CROP: errno %d, no crop window\n", errno);
		return;
	}
	printf("crop %d %d %u %u\n", crop.c.left, crop.c.top, crop.c.width,
	       crop.c.height);
}

/* The items the driver answers for the menu q; those it refuses are left
 * out. An integer menu's item is its 64-bit value, which the simulator takes
 * from the first 8 bytes of NAME: written up to its last byte that is not
 * zero. */
static void put_menu(const struct v4l2_queryctrl *q)
{
	struct v4l2_querymenu m;
	long long i;

	if (q->type != V4L2_CTRL_TYPE_MENU &&
	    q->type != V4L2_CTRL_TYPE_INTEGER_MENU)
		return;
	if ((long long)q->maximum - q->minimum >= MAX_ITEMS) {
		printf("# menu %#010x: more than %d items, none written\n",
		       q->id, MAX_ITEMS);
		return;
	}
	for (i = q->minimum; i <= q->maximum; i++) {
		memset(&m, 0, sizeof(m));
		m.id = q->id;
		m.index = (unsigned int)i;
		if (ioctl(fd, VIDIOC_QUERYMENU, &m) < 0) {
			printf("# menu %#010x %lld: errno %d\n", q->id, i,
			       errno);
			continue;
		}
		printf("menu %#010x %lld ", q->id, i);
		if (q->type == V4L2_CTRL_TYPE_MENU) {
			put_name(m.name, sizeof(m.name));
		} else {
			size_t n = sizeof(m.value);
			const unsigned char *value =
				(const unsigned char *)&m.value;

			while (n > 0 && value[n - 1] == 0)
				n--;
			put_bytes(value, n);
		}
	}
}

/*
 * The flags the framework gives every control of the type, whatever the
 * driver registered. They are left out of the fixture: the simulator adds
 * them as the framework does, and the comparison then shows that it does.
 */
static unsigned int framework_flags(unsigned int type)
{
	switch (type) {
	case V4L2_CTRL_TYPE_BUTTON:
		return V4L2_CTRL_FLAG_WRITE_ONLY |
		       V4L2_CTRL_FLAG_EXECUTE_ON_WRITE;
	case V4L2_CTRL_TYPE_CTRL_CLASS:
		return V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
	default:
		return 0;
	}
}

/* The control id as VIDIOC_QUERYCTRL describes it for that very id. */
static void put_control(unsigned int id)
{
	struct v4l2_queryctrl q;
	struct v4l2_control c = {id, 0};

	memset(&q, 0, sizeof(q));
	q.id = id;
	if (ioctl(fd, VIDIOC_QUERYCTRL, &q) < 0) {
		printf("# control %#010x: VIDIOC_QUERYCTRL errno %d\n", id,
		       errno);
		return;
	}
	/* A value that G_CTRL does not give is of no use to the simulator,
	 * which refuses the read as the driver does. */
	if (ioctl(fd, VIDIOC_G_CTRL, &c) < 0) {
		printf("# control %#010x: VIDIOC_G_CTRL errno %d\n", id, errno);
		c.value = 0;
	}
	printf("control %#010x %u %d %d %d %d %d 0x%04x ", q.id, q.type,
	       q.minimum, q.maximum, q.step, q.default_value, c.value,
	       q.flags & ~framework_flags(q.type));
	put_name(q.name, sizeof(q.name));
	put_menu(&q);
}

int main(void)
{
	const unsigned int next =
		V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
	struct v4l2_capability cap;
	struct v4l2_query_ext_ctrl e;

	fd = open("/dev/video2", O_RDWR);
	if (fd < 0) {
		perror("/dev/video2");
		return 1;
	}
	memset(&cap, 0, sizeof(cap));
	if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0)
		printf("# What the driver %.16s (%.32s) answered.\n",
		       (const char *)cap.driver, (const char *)cap.card);
	put_crop();

	memset(&e, 0, sizeof(e));
	e.id = next;
	while (ioctl(fd, VIDIOC_QUERY_EXT_CTRL, &e) == 0) {
		put_control(e.id);
		e.id |= next;
	}
	if (errno != EINVAL) {
		perror("VIDIOC_QUERY_EXT_CTRL");
		return 1;
	}
	if (fflush(stdout) != 0 || ferror(stdout)) {
		perror("standard output");
		return 1;
	}
	return 0;
}
