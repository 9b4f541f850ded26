// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Dumps what the driver behind /dev/video2 answers, so that the kernel test's
 * expectations can be written from the driver's own facts: the crop window,
 * every control of the three id ranges camctl walks (QUERYCTRL, G_CTRL and
 * the menu items), and the controls found with V4L2_CTRL_FLAG_NEXT_CTRL.
 *
 *   vivid-probe               the dump
 *   vivid-probe crop L T W H  S_CROP with that window, then G_CROP
 *   vivid-probe set ID VALUE  S_CTRL, then G_CTRL
 *
 * Run it in the test's machine when the kernel package moves on:
 *   arm-linux-gnueabi-gcc -O2 -static -o /tmp/probe tests/kernel/vivid-probe.c
 *   echo 'run dump /job/probe' >/tmp/job.sh
 *   tests/kernel/machine.py --cache ~/.cache/camctl-kernel \
 *           --put /job/probe=/tmp/probe /tmp/job.sh    # then see dump.out
 * With --machine arm926 and "use_driver vim2m" before the run, it dumps
 * vim2m instead.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/videodev2.h>

static int fd;

static void show_crop(void)
{
	struct v4l2_crop crop;

	memset(&crop, 0, sizeof(crop));
	crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	if (ioctl(fd, VIDIOC_G_CROP, &crop) < 0) {
		printf("G_CROP errno %d (%s)\n", errno, strerror(errno));
		return;
	}
	printf("G_CROP left %d top %d width %u height %u\n", crop.c.left,
	       crop.c.top, crop.c.width, crop.c.height);
}

static void show_value(unsigned int id)
{
	struct v4l2_control ctrl = {id, 0};

	if (ioctl(fd, VIDIOC_G_CTRL, &ctrl) < 0)
		printf("  G_CTRL errno %d (%s)\n", errno, strerror(errno));
	else
		printf("  G_CTRL value %d\n", ctrl.value);
}

static void show_menu(const struct v4l2_queryctrl *q)
{
	struct v4l2_querymenu m;
	long long i;

	for (i = q->minimum; i <= q->maximum; i++) {
		memset(&m, 0, sizeof(m));
		m.id = q->id;
		m.index = (unsigned int)i;
		if (ioctl(fd, VIDIOC_QUERYMENU, &m) < 0)
			printf("  menu %lld errno %d\n", i, errno);
		else
			printf("  menu %lld \"%.32s\"\n", i, (char *)m.name);
	}
}

/* Returns 0 when the driver has no control with the id. */
static int probe(unsigned int id)
{
	struct v4l2_queryctrl q;

	memset(&q, 0, sizeof(q));
	q.id = id;
	if (ioctl(fd, VIDIOC_QUERYCTRL, &q) < 0) {
		if (errno != EINVAL)
			printf("%#010x QUERYCTRL errno %d\n", id, errno);
		return 0;
	}
	printf("%#010x \"%.32s\" type %u min %d max %d step %d def %d "
	       "flags %#06x\n",
	       q.id, (char *)q.name, q.type, q.minimum, q.maximum, q.step,
	       q.default_value, q.flags);
	show_value(q.id);
	if (q.type == V4L2_CTRL_TYPE_MENU ||
	    q.type == V4L2_CTRL_TYPE_INTEGER_MENU)
		show_menu(&q);
	return 1;
}

static void dump(void)
{
	struct v4l2_queryctrl q;
	unsigned int id;

	show_crop();
	printf("standard range\n");
	for (id = V4L2_CID_BASE; id <= V4L2_CID_BASE + 0x24; id++)
		probe(id);
	printf("private range\n");
	for (id = V4L2_CID_PRIVATE_BASE; probe(id); id++)
		;
	printf("camera range\n");
	for (id = V4L2_CID_CAMERA_CLASS_BASE + 1; probe(id); id++)
		;
	printf("all controls\n");
	memset(&q, 0, sizeof(q));
	q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
	while (ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0) {
		printf("%#010x \"%.32s\" type %u flags %#06x\n", q.id,
		       (char *)q.name, q.type, q.flags);
		q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
	}
}

int main(int argc, char **argv)
{
	fd = open("/dev/video2", O_RDWR);
	if (fd < 0) {
		perror("/dev/video2");
		return 1;
	}
	if (argc == 6 && !strcmp(argv[1], "crop")) {
		struct v4l2_crop crop;

		memset(&crop, 0, sizeof(crop));
		crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		crop.c.left = atoi(argv[2]);
		crop.c.top = atoi(argv[3]);
		crop.c.width = strtoul(argv[4], NULL, 0);
		crop.c.height = strtoul(argv[5], NULL, 0);
		if (ioctl(fd, VIDIOC_S_CROP, &crop) < 0)
			printf("S_CROP errno %d\n", errno);
		show_crop();
	} else if (argc == 4 && !strcmp(argv[1], "set")) {
		struct v4l2_control ctrl;

		ctrl.id = strtoul(argv[2], NULL, 16);
		ctrl.value = atoi(argv[3]);
		if (ioctl(fd, VIDIOC_S_CTRL, &ctrl) < 0)
			printf("S_CTRL errno %d (%s)\n", errno,
			       strerror(errno));
		show_value(ctrl.id);
	} else {
		dump();
	}
	return 0;
}
