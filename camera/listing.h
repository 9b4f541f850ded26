// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

#include <stdint.h>

// What show_control tells the walk.
constexpr int CONTROL_ABSENT = -1; // the device has no control with the id
constexpr int CONTROL_SKIPPED = 0; // disabled, or a type the table omits
constexpr int CONTROL_PRINTED = 1;

// Prints the table of the device's controls with the items of its menus.
void list_controls();

// Queries control id into ctrl_query and prints its line.
int show_control(uint32_t id);
