// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The numbers of a control: 64 bits for a 64-bit integer control, whose
 * range and value VIDIOC_QUERY_EXT_CTRL gives in full, 32 bits for every
 * other type, as VIDIOC_QUERYCTRL and VIDIOC_G_CTRL hold them.
 */
#include "camsim.h"

#include <errno.h>
#include <stdlib.h>

#include <linux/videodev2.h>

/*
 * A number in C notation that fits 64 bits as signed or as unsigned, taken
 * as the bits of a signed one.
 */
static int64_t parse_s64(struct sim_cursor *cur, const char *field,
			 const char *what)
{
	char *end;
	int64_t value;

	errno = 0;
	if (field[0] == '-')
		value = strtoll(field, &end, 0);
	else
		value = (int64_t)strtoull(field, &end, 0);
	if (end == field || *end)
		sim_die(cur->file, cur->line, "%s '%s' is not a number", what,
			field);
	if (errno)
		sim_die(cur->file, cur->line, "%s '%s' does not fit 64 bits",
			what, field);
	return value;
}

/*
 * The types whose 32-bit numbers are unsigned: the framework holds a
 * bitmask's bits and an unsigned array's range as u32 in its 64-bit
 * fields, which VIDIOC_QUERY_EXT_CTRL gives without a sign.
 */
static int is_unsigned(uint32_t type)
{
	return type == V4L2_CTRL_TYPE_BITMASK || type == V4L2_CTRL_TYPE_U8 ||
	       type == V4L2_CTRL_TYPE_U16 || type == V4L2_CTRL_TYPE_U32;
}

int64_t sim_widen(uint32_t type, int32_t value)
{
	if (is_unsigned(type))
		return (int64_t)(uint32_t)value;
	return value;
}

int64_t sim_field_value(struct sim_cursor *cur, uint32_t type, const char *what)
{
	const char *field = sim_need_field(cur, what);

	if (type == V4L2_CTRL_TYPE_INTEGER64)
		return parse_s64(cur, field, what);
	return sim_widen(type, (int32_t)sim_parse_u32(cur, field, what));
}

/* MIN MAX STEP DEFAULT VALUE of a control line whose type is read. */
void sim_parse_numbers(struct sim_cursor *cur, struct sim_control *c)
{
	c->minimum = sim_field_value(cur, c->type, "MIN");
	c->maximum = sim_field_value(cur, c->type, "MAX");
	c->step = sim_field_value(cur, c->type, "STEP");
	c->default_value = sim_field_value(cur, c->type, "DEFAULT");
	c->value = sim_field_value(cur, c->type, "VALUE");
}
