// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include "camera/control.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <linux/videodev2.h>

#include "device/device.h"
#include "output/output.h"

control_state query_control(uint32_t id)
{
	ctrl_query.id = id;
	if (vidioc_queryctrl() < 0) {
		if (errno != EINVAL)
			fail_request("VIDIOC_QUERYCTRL");
		return CONTROL_ABSENT;
	}
	if (ctrl_query.flags & V4L2_CTRL_FLAG_DISABLED)
		return CONTROL_DISABLED;
	return CONTROL_USABLE;
}

// A single control is asked about with a record cleared first. A driver
// leaves the record as it was sent when it has no such control, so the name
// in " is not supported" is this cleared one: empty, on purpose.
static control_state check_control(uint32_t id)
{
	memset(&ctrl_query, 0, sizeof(ctrl_query));
	return query_control(id);
}

int32_t read_control(uint32_t id)
{
	ctrl_value.id = id;
	ctrl_value.value = 0;
	if (vidioc_g_ctrl() < 0)
		fail_request("VIDIOC_G_CTRL");
	return ctrl_value.value;
}

void get_control(uint32_t id)
{
	switch (check_control(id)) {
	case CONTROL_ABSENT:
		report("%.*s is not supported\n", NAME_SIZE,
		       name_text(ctrl_query.name));
		break;
	case CONTROL_DISABLED:
		report("%.*s is not supported (disabled)\n", NAME_SIZE,
		       name_text(ctrl_query.name));
		break;
	case CONTROL_USABLE:
		report("Id: %#08x has value %d\n", id, read_control(id));
		break;
	}
}

void set_control(uint32_t id, int32_t value)
{
	if (check_control(id) != CONTROL_USABLE) {
		// Nothing was written, so there is nothing to confirm.
		report("%.*s is not supported\n", NAME_SIZE,
		       name_text(ctrl_query.name));
		fail_run();
	}
	ctrl_value.id = id;
	ctrl_value.value = value;
	if (vidioc_s_ctrl() < 0)
		fail_request("VIDIOC_S_CTRL");
	// The value asked for, not what the driver may have made of it.
	report("Set id: %#08x to value %d\n", id, value);
}
