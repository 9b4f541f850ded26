// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

#include <stdint.h>

#include <linux/videodev2.h>

// The sensor frame the crop window is centred in, and the fixed offset of its
// first active column and row.
constexpr uint32_t CROP_FULL_WIDTH = 752;
constexpr uint32_t CROP_FULL_HEIGHT = 480;
constexpr uint32_t CROP_LEFT_OFFSET = 4;
constexpr uint32_t CROP_TOP_OFFSET = 1;

// Reads the current capture crop window into crop and prints it.
void show_crop(v4l2_crop *crop);

// Sets a width x height window centred in the frame; both must be non-zero.
void set_crop(v4l2_crop *crop, int32_t width, int32_t height);
