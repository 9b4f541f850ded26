// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include "camera/crop.h"

#include <stdint.h>

#include <linux/videodev2.h>

#include "device/device.h"
#include "output/output.h"

void show_crop(v4l2_crop *crop)
{
	if (vidioc_g_crop(crop) < 0)
		fail_request("Error sending v4l2 ioctl");
	report("left %d, top %d, width %d, height%d\n", crop->c.left,
	       crop->c.top, static_cast<int>(crop->c.width),
	       static_cast<int>(crop->c.height));
}

void set_crop(v4l2_crop *crop, int32_t width, int32_t height)
{
	if (width == 0 || height == 0) {
		report_line("Need height and width");
		fail_run();
	}

	// Unsigned on purpose: a window larger than the frame wraps, and the
	// driver gets to decide what to make of it.
	uint32_t w = static_cast<uint32_t>(width);
	uint32_t h = static_cast<uint32_t>(height);
	uint32_t top = (CROP_FULL_HEIGHT - h) / 2 + CROP_TOP_OFFSET;
	uint32_t left = (CROP_FULL_WIDTH - w) / 2 + CROP_LEFT_OFFSET;

	crop->c.left = static_cast<int32_t>(left);
	crop->c.top = static_cast<int32_t>(top);
	crop->c.width = w;
	crop->c.height = h;
	if (vidioc_s_crop(crop) < 0)
		fail_request("Error sending v4l2 ioctl");
}
