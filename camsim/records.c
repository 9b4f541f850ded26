// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * What the kernel's control framework lets a driver register: the checks of
 * its check_range on the fields VIDIOC_QUERYCTRL answers, and the values the
 * framework stores. A record no driver can have is an error in the fixture,
 * unless the fixture asks for one ("quirk unchecked-ranges").
 */
#include "camsim.h"

#include <stdarg.h>
#include <stdio.h>

#include <linux/videodev2.h>

static const char *say(char *buf, size_t size, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

static const char *say(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return buf;
}

/* MIN to MAX holds DEFAULT. */
static const char *range_error(const struct sim_control *c, char *buf,
			       size_t size)
{
	int64_t min = c->minimum, max = c->maximum, def = c->default_value;

	if (min > max)
		return say(buf, size, "MIN %lld is above MAX %lld",
			   (long long)min, (long long)max);
	if (def < min || def > max)
		return say(buf, size,
			   "DEFAULT %lld is outside MIN %lld to "
			   "MAX %lld",
			   (long long)def, (long long)min, (long long)max);
	return NULL;
}

/*
 * check_range for the types VIDIOC_QUERYCTRL gives a range; it answers
 * zeros for the others, which the framework checks on fields the fixture
 * does not hold. A menu's STEP is the framework's skip mask, which the
 * fixture gives as the items it lacks.
 */
const char *sim_record_error(const struct sim_control *c, char *buf,
			     size_t size)
{
	int64_t min = c->minimum, max = c->maximum, step = c->step;

	switch (c->type) {
	case V4L2_CTRL_TYPE_BOOLEAN:
		if (min < 0 || max > 1 || step != 1)
			return say(buf, size,
				   "a boolean's MIN and MAX are 0 or 1 and "
				   "its STEP is 1, not %lld %lld %lld",
				   (long long)min, (long long)max,
				   (long long)step);
		return range_error(c, buf, size);
	case V4L2_CTRL_TYPE_INTEGER:
		if (step < 1)
			return say(buf, size, "STEP %lld is below 1",
				   (long long)step);
		return range_error(c, buf, size);
	case V4L2_CTRL_TYPE_MENU:
	case V4L2_CTRL_TYPE_INTEGER_MENU:
		return range_error(c, buf, size);
	case V4L2_CTRL_TYPE_BITMASK:
		if (min != 0 || max == 0 || step != 0)
			return say(buf, size,
				   "a bitmask has MIN 0, its bits as MAX "
				   "(not 0) and STEP 0, not %lld %lld %lld",
				   (long long)min, (long long)max,
				   (long long)step);
		if (c->default_value & ~c->maximum)
			return say(buf, size,
				   "DEFAULT 0x%x has bits outside MAX 0x%x",
				   (unsigned int)c->default_value,
				   (unsigned int)c->maximum);
		return NULL;
	case V4L2_CTRL_TYPE_STRING:
		if (min < 0 || step < 1 || c->default_value != 0)
			return say(buf, size,
				   "a string has a MIN length of 0 or more, a "
				   "STEP of 1 or more and DEFAULT 0, not "
				   "%lld, %lld and %lld",
				   (long long)min, (long long)step,
				   (long long)c->default_value);
		/* Its DEFAULT is 0 whatever MIN is: not checked against it. */
		if (min > max)
			return say(buf, size, "MIN %lld is above MAX %lld",
				   (long long)min, (long long)max);
		return NULL;
	default:
		return NULL;
	}
}

/*
 * A value the framework keeps for a control: the driver's default, or one
 * it stored after rounding it into the range (std_validate). The value of a
 * volatile control comes from the device, and a write-only one is never
 * read: neither is checked.
 */
const char *sim_value_error(const struct sim_control *c, int64_t value,
			    char *buf, size_t size)
{
	long long v = value, min = c->minimum, max = c->maximum;

	if (c->flags & (V4L2_CTRL_FLAG_VOLATILE | V4L2_CTRL_FLAG_WRITE_ONLY))
		return NULL;
	switch (c->type) {
	case V4L2_CTRL_TYPE_INTEGER:
		if (v < min || v > max)
			break;
		if (value != c->default_value && c->step > 0 &&
		    (v - min) % c->step != 0)
			return say(buf, size,
				   "value %lld is not on the steps of %lld "
				   "from MIN %lld",
				   v, (long long)c->step, min);
		return NULL;
	case V4L2_CTRL_TYPE_BOOLEAN:
		if (value != 0 && value != 1)
			return say(buf, size,
				   "value %lld of a boolean, which is 0 or 1",
				   v);
		return NULL;
	case V4L2_CTRL_TYPE_MENU:
	case V4L2_CTRL_TYPE_INTEGER_MENU:
		if (v < min || v > max)
			break;
		return NULL;
	case V4L2_CTRL_TYPE_BITMASK:
		if (value & ~c->maximum)
			return say(buf, size,
				   "value 0x%llx has bits outside MAX 0x%llx",
				   (unsigned long long)value & 0xffffffffu,
				   (unsigned long long)c->maximum &
					   0xffffffffu);
		return NULL;
	default:
		return NULL;
	}
	return say(buf, size, "value %lld is outside MIN %lld to MAX %lld", v,
		   min, max);
}
