// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include "device/device.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <linux/videodev2.h>

#include "output/output.h"

// The records and requests must be the ones the kernel's V4L2 ABI defines:
// the same layout on every Linux architecture. The request codes are not
// the same numbers everywhere (powerpc and mips encode the direction in three
// bits at bit 29, others in two at bit 30), so each code is checked field by
// field with the encoding of the header it came from. A mismatch means a
// header this tool was never meant to be built against.
static_assert(sizeof(v4l2_crop) == 20);
static_assert(sizeof(v4l2_queryctrl) == 68);
static_assert(sizeof(v4l2_control) == 8);
static_assert(sizeof(v4l2_querymenu) == 44);
static_assert(sizeof(v4l2_queryctrl::name) == 32);
static_assert(sizeof(v4l2_querymenu::name) == 32);

// A request on a V4L2 node: type 'V', its number, the direction in which
// its record travels and the record's size.
static constexpr bool is_request(unsigned long code, unsigned direction,
				 unsigned number, unsigned size)
{
	return _IOC_TYPE(code) == 'V' && _IOC_NR(code) == number &&
	       _IOC_DIR(code) == direction && _IOC_SIZE(code) == size;
}
constexpr unsigned READ_WRITE = _IOC_READ | _IOC_WRITE;
static_assert(is_request(VIDIOC_G_CROP, READ_WRITE, 59, sizeof(v4l2_crop)));
static_assert(is_request(VIDIOC_S_CROP, _IOC_WRITE, 60, sizeof(v4l2_crop)));
static_assert(is_request(VIDIOC_QUERYCTRL, READ_WRITE, 36,
			 sizeof(v4l2_queryctrl)));
static_assert(is_request(VIDIOC_G_CTRL, READ_WRITE, 27, sizeof(v4l2_control)));
static_assert(is_request(VIDIOC_S_CTRL, READ_WRITE, 28, sizeof(v4l2_control)));
static_assert(is_request(VIDIOC_QUERYMENU, READ_WRITE, 37,
			 sizeof(v4l2_querymenu)));

// The open camera node, set once at start-up and closed by the end of the
// process.
static int device_fd = -1;

v4l2_queryctrl ctrl_query;
v4l2_control ctrl_value;
v4l2_querymenu menu_query;

void open_device()
{
	device_fd = open(DEVICE_PATH, O_RDWR);
	if (device_fd < 0)
		fail_request(OPEN_FAILURE);
}

// Makes one request on the open node. To the kernel the code is 32 bits;
// glibc declares ioctl's request unsigned long and musl int, and the
// conversion to either keeps those bits.
static int request(unsigned long code, void *record)
{
	return ioctl(device_fd, code, record);
}

int vidioc_g_crop(v4l2_crop *crop)
{
	return request(VIDIOC_G_CROP, crop);
}

int vidioc_s_crop(v4l2_crop *crop)
{
	return request(VIDIOC_S_CROP, crop);
}

int vidioc_queryctrl()
{
	return request(VIDIOC_QUERYCTRL, &ctrl_query);
}

int vidioc_g_ctrl()
{
	return request(VIDIOC_G_CTRL, &ctrl_value);
}

int vidioc_s_ctrl()
{
	return request(VIDIOC_S_CTRL, &ctrl_value);
}

int vidioc_querymenu()
{
	return request(VIDIOC_QUERYMENU, &menu_query);
}
