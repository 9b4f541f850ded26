// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

#include <stdint.h>

// What the device says of a control id.
enum control_state {
	CONTROL_USABLE,
	CONTROL_ABSENT, // the device has no control with the id
	CONTROL_DISABLED,
};

// Asks the device about control id, in ctrl_query as it stands, and leaves
// the answer there; a failure other than "no such control" ends the run.
control_state query_control(uint32_t id);

// Reads the current value of control id, or ends the run.
int32_t read_control(uint32_t id);

// Prints the value of control id, or that the device lacks it.
void get_control(uint32_t id);

// Writes value to control id and confirms it; a control the device lacks or
// has disabled is reported and ends the run with status 1.
void set_control(uint32_t id, int32_t value);
