// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include "device/device.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <linux/videodev2.h>

// The request codes and records must be the ones the kernel's 32-bit ARM ABI
// uses; they are the same on 64-bit Linux, so a mismatch here means a header
// this tool was never meant to be built against.
static_assert(VIDIOC_G_CROP == 0xC014563B);
static_assert(VIDIOC_S_CROP == 0x4014563C);
static_assert(VIDIOC_QUERYCTRL == 0xC0445624);
static_assert(VIDIOC_G_CTRL == 0xC008561B);
static_assert(VIDIOC_S_CTRL == 0xC008561C);
static_assert(VIDIOC_QUERYMENU == 0xC02C5625);
static_assert(sizeof(v4l2_crop) == 20);
static_assert(sizeof(v4l2_queryctrl) == 68);
static_assert(sizeof(v4l2_control) == 8);
static_assert(sizeof(v4l2_querymenu) == 44);
static_assert(sizeof(v4l2_queryctrl::name) == 32);
static_assert(sizeof(v4l2_querymenu::name) == 32);

int device_fd = -1;

v4l2_queryctrl ctrl_query;
v4l2_control ctrl_value;
v4l2_querymenu menu_query;

int open_device()
{
	device_fd = open(DEVICE_PATH, O_RDWR);
	return device_fd;
}

int vidioc_g_crop(v4l2_crop *crop)
{
	return ioctl(device_fd, VIDIOC_G_CROP, crop);
}

int vidioc_s_crop(v4l2_crop *crop)
{
	return ioctl(device_fd, VIDIOC_S_CROP, crop);
}

int vidioc_queryctrl()
{
	return ioctl(device_fd, VIDIOC_QUERYCTRL, &ctrl_query);
}

int vidioc_g_ctrl()
{
	return ioctl(device_fd, VIDIOC_G_CTRL, &ctrl_value);
}

int vidioc_s_ctrl()
{
	return ioctl(device_fd, VIDIOC_S_CTRL, &ctrl_value);
}

int vidioc_querymenu()
{
	return ioctl(device_fd, VIDIOC_QUERYMENU, &menu_query);
}

void fail_request(const char *what)
{
	// What was printed before the failure comes first also when both
	// streams go to one file.
	int failure = errno;
	fflush(stdout);
	errno = failure;
	perror(what);
	exit(1);
}
