// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include "camera/listing.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <linux/videodev2.h>

#include "camera/control.h"
#include "device/device.h"
#include "output/output.h"

// The standard user controls are walked to this id whether or not the device
// has the ones before it; the private and camera ranges end at the first id
// it lacks.
constexpr uint32_t STANDARD_LAST = 0x00980924;
constexpr uint32_t PRIVATE_FIRST = V4L2_CID_PRIVATE_BASE;
constexpr uint32_t CAMERA_FIRST = V4L2_CID_CAMERA_CLASS_BASE + 1;

// The type column's label, or nullptr for a type that gets no line.
static const char *type_label(uint32_t type)
{
	switch (type) {
	case V4L2_CTRL_TYPE_INTEGER:
		return "I32";
	case V4L2_CTRL_TYPE_BOOLEAN:
		return "BOOL";
	case V4L2_CTRL_TYPE_MENU:
		return "MENU";
	case V4L2_CTRL_TYPE_BUTTON:
		return "BTN";
	case V4L2_CTRL_TYPE_INTEGER64:
		return "I64";
	case V4L2_CTRL_TYPE_CTRL_CLASS:
		return "CTRL";
	default:
		return nullptr;
	}
}

// Buttons, 64-bit controls and class headers have no range in the record
// that means anything here.
static bool has_range(uint32_t type)
{
	return type == V4L2_CTRL_TYPE_INTEGER ||
	       type == V4L2_CTRL_TYPE_BOOLEAN || type == V4L2_CTRL_TYPE_MENU;
}

// The item names of the menu control in ctrl_query.
static void list_menu_items()
{
	report_line("  Menu items:");
	memset(&menu_query, 0, sizeof(menu_query));
	menu_query.id = ctrl_query.id;
	menu_query.index = static_cast<uint32_t>(ctrl_query.minimum);
	uint32_t last = static_cast<uint32_t>(ctrl_query.maximum);
	if (menu_query.index > last)
		return;
	for (;;) {
		if (vidioc_querymenu() < 0)
			fail_request("VIDIOC_QUERYMENU");
		report("  %.*s\n", NAME_SIZE, name_text(menu_query.name));
		// Tested before the step, so that a menu ending at 0xffffffff
		// ends instead of wrapping to index 0.
		if (menu_query.index >= last)
			return;
		menu_query.index++;
	}
}

// Queries control id, in the record the walk keeps, and prints its line if
// it gets one; false when the device has no control with the id.
static bool show_control(uint32_t id)
{
	control_state state = query_control(id);
	if (state == CONTROL_ABSENT)
		return false;
	if (state == CONTROL_DISABLED)
		return true;

	// Read before the type is looked at: a control whose value cannot be
	// read ends the listing, whatever its type.
	int32_t value = read_control(ctrl_query.id);
	const char *label = type_label(ctrl_query.type);
	if (label == nullptr)
		return true;

	int32_t def = -1, min = -1, max = -1, step = -1;
	if (has_range(ctrl_query.type)) {
		def = ctrl_query.default_value;
		min = ctrl_query.minimum;
		max = ctrl_query.maximum;
		step = ctrl_query.step;
	}
	report("%#010x: %-32.*s %4s %5d [%5d] [%5d - %5d] %5d\n", ctrl_query.id,
	       NAME_SIZE, name_text(ctrl_query.name), label, value, def, min,
	       max, step);

	if (ctrl_query.type == V4L2_CTRL_TYPE_MENU)
		list_menu_items();
	return true;
}

[[noreturn]] static void fail_walk(uint32_t asked, uint32_t answered)
{
	fflush(stdout); // the table so far comes first in a shared log
	fprintf(stderr, "VIDIOC_QUERYCTRL: answered 0x%08x for 0x%08x\n",
		answered, asked);
	fail_run();
}

// The id to ask for after the answer to asked, which the driver left in
// ctrl_query. A driver may answer with a control's real id, lower than the
// one asked for, but within a range its answers must climb: an answer below
// lowest (at or below the previous one) would send the walk round for ever,
// and 0xffffffff has no next id. Either ends the run. lowest is 0 for the
// first query of a range; after that it is the id asked for, one above the
// previous answer.
static uint32_t next_id(uint32_t asked, uint32_t lowest)
{
	uint32_t answered = ctrl_query.id;
	if (answered < lowest || answered == UINT32_MAX)
		fail_walk(asked, answered);
	return answered + 1;
}

// Walks from first while the device has the control.
static void walk_until_absent(uint32_t first)
{
	uint32_t id = first, lowest = 0;
	while (show_control(id))
		lowest = id = next_id(id, lowest);
}

void list_controls()
{
	report_line(
		"ID:         Control name                     type   val    "
		"def     min -   max   step");
	// Cleared once, then carried on from query to query on purpose: each
	// query goes out with the fields the answer before it left, and the
	// next id is taken from the id field the driver answered with.
	memset(&ctrl_query, 0, sizeof(ctrl_query));

	uint32_t id = V4L2_CID_BASE, lowest = 0;
	do {
		show_control(id);
		lowest = id = next_id(id, lowest);
	} while (id <= STANDARD_LAST);

	walk_until_absent(PRIVATE_FIRST);
	walk_until_absent(CAMERA_FIRST);
}
