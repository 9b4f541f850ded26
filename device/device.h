// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

#include <stdint.h>

#include <linux/videodev2.h>

// The camera node this tool adjusts; always the same one. The words of a
// failed open are put together from it when the tool is compiled.
#define CAMCTL_DEVICE "/dev/video2"
constexpr const char DEVICE_PATH[] = CAMCTL_DEVICE;
constexpr const char OPEN_FAILURE[] = "Can not open " CAMCTL_DEVICE;

// Size of the name fields in the driver's records. A driver may fill all of
// them with no zero byte, so names are always printed with this bound.
constexpr int NAME_SIZE = sizeof(v4l2_queryctrl::name);

// The records every control request goes through, for the whole run.
extern v4l2_queryctrl ctrl_query;
extern v4l2_control ctrl_value;
extern v4l2_querymenu menu_query;

// Opens DEVICE_PATH read-write for every request after it, or reports the
// failure and ends the run.
void open_device();

// Each request is one ioctl on the open node; they return its result (0 or
// -1 with errno set).
int vidioc_g_crop(v4l2_crop *crop);
int vidioc_s_crop(v4l2_crop *crop);
int vidioc_queryctrl(); // on ctrl_query
int vidioc_g_ctrl();	// on ctrl_value
int vidioc_s_ctrl();	// on ctrl_value
int vidioc_querymenu(); // on menu_query

// A driver name as text for "%.*s" with NAME_SIZE.
inline const char *name_text(const __u8 *name)
{
	return reinterpret_cast<const char *>(name);
}
