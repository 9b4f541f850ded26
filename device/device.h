// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

#include <stdint.h>

#include <linux/videodev2.h>

// The camera node this tool adjusts; always the same one.
constexpr const char DEVICE_PATH[] = "/dev/video2";

// Size of the name fields in the driver's records. A driver may fill all of
// them with no zero byte, so names are always printed with this bound.
constexpr int NAME_SIZE = sizeof(v4l2_queryctrl::name);

// The open camera node, set once at start-up.
extern int device_fd;

// The records every control request goes through, for the whole run.
extern v4l2_queryctrl ctrl_query;
extern v4l2_control ctrl_value;
extern v4l2_querymenu menu_query;

// Opens DEVICE_PATH read-write into device_fd; returns the descriptor or -1.
int open_device();

// Each request is one ioctl on device_fd; they return its result (0 or -1
// with errno set).
int vidioc_g_crop(v4l2_crop *crop);
int vidioc_s_crop(v4l2_crop *crop);
int vidioc_queryctrl(); // on ctrl_query
int vidioc_g_ctrl();	// on ctrl_value
int vidioc_s_ctrl();	// on ctrl_value
int vidioc_querymenu(); // on menu_query

// Reports a failed request through perror and ends the run with status 1.
[[noreturn]] void fail_request(const char *what);

// A driver name as text for "%.*s" with NAME_SIZE.
inline const char *name_text(const __u8 *name)
{
	return reinterpret_cast<const char *>(name);
}
