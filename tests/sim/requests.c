// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Answers the six V4L2 requests the tool makes. Like the kernel, a request
 * works on a copy of the caller's record and copies it back only when it
 * succeeds, so a failure leaves the record untouched.
 */
#include "camsim.h"

#include <errno.h>
#include <string.h>

#include <linux/videodev2.h>

// Takes a request code and the caller's record, picks the handler for it and answers from the
// shared sim_camera state. The handlers return 0 or a positive errno value, which sim_answer
// passes on. Each asks sim_fault_error first, and its own checks run only while no error is set,
// so an injected fault wins over whatever the camera would have answered. The two setting requests
// also change sim_camera and save it with sim_save_state. Every request leaves one log line,
// whether it succeeds or fails.
static const char *result(int error)
{
	// Static because the text returned may lie in here; the next call may overwrite it, so use one
	// result before asking for another.
	static char buf[16];

	return sim_errno_name(error, buf, sizeof(buf));
}

static int g_crop(struct v4l2_crop *arg)
{
	struct v4l2_crop crop = *arg;
	int error = sim_fault_error(REQ_G_CROP, 0, 0);

	if (!error && crop.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
		error = EINVAL;
	if (!error && !sim_camera.has_crop)
		error = ENODATA;
	if (error) {
		sim_log("VIDIOC_G_CROP type=%u -> %s", crop.type,
			result(error));
		return error;
	}
	crop.c.left = sim_camera.crop_left;
	crop.c.top = sim_camera.crop_top;
	crop.c.width = sim_camera.crop_width;
	crop.c.height = sim_camera.crop_height;
	*arg = crop;
	sim_log("VIDIOC_G_CROP type=%u -> 0 left=%d top=%d width=%u height=%u",
		crop.type, crop.c.left, crop.c.top, crop.c.width,
		crop.c.height);
	return 0;
}

/* The window is taken exactly as given: this driver adjusts nothing. */
static int s_crop(const struct v4l2_crop *arg)
{
	int error = sim_fault_error(REQ_S_CROP, 0, 0);

	if (!error && arg->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
		error = EINVAL;
	if (!error && !sim_camera.has_crop)
		error = ENODATA;
	if (!error) {
		sim_camera.crop_left = arg->c.left;
		sim_camera.crop_top = arg->c.top;
		sim_camera.crop_width = arg->c.width;
		sim_camera.crop_height = arg->c.height;
		sim_save_state();
	}
	sim_log("VIDIOC_S_CROP type=%u left=%d top=%d width=%u height=%u -> %s",
		arg->type, arg->c.left, arg->c.top, arg->c.width, arg->c.height,
		result(error));
	return error;
}

static int queryctrl(struct v4l2_queryctrl *arg)
{
	struct v4l2_queryctrl query;
	// Looked up through sim_query_answer rather than sim_find_control, and the id handed back is
	// that of the control found, which need not equal the id asked for.
	const struct sim_control *c = sim_query_answer(arg->id);
	int error = sim_fault_error(REQ_QUERYCTRL, arg->id, 0);

	if (!error && !c)
		error = EINVAL;
	sim_log("VIDIOC_QUERYCTRL id=0x%08x -> %s", arg->id, result(error));
	if (error)
		return error;
	memset(&query, 0, sizeof(query));
	query.id = c->id;
	query.type = c->type;
	// Copies the whole fixed-size field, not a string up to its NUL, so c->name must be at least
	// as large.
	memcpy(query.name, c->name, sizeof(query.name));
	query.minimum = c->minimum;
	query.maximum = c->maximum;
	query.step = c->step;
	query.default_value = c->default_value;
	query.flags = c->flags;
	*arg = query;
	return 0;
}

static int g_ctrl(struct v4l2_control *arg)
{
	const struct sim_control *c = sim_find_control(arg->id);
	int error = sim_fault_error(REQ_G_CTRL, arg->id, 0);

	if (!error && !c)
		error = EINVAL;
	// c may be NULL up to here; the check above has then set error, which keeps this from
	// following it.
	if (!error && (c->flags & V4L2_CTRL_FLAG_WRITE_ONLY))
		error = EACCES;
	if (error) {
		sim_log("VIDIOC_G_CTRL id=0x%08x -> %s", arg->id,
			result(error));
		return error;
	}
	arg->value = c->value;
	sim_log("VIDIOC_G_CTRL id=0x%08x -> 0 value=%d", arg->id, arg->value);
	return 0;
}

// Out-of-range numbers and booleans are clamped, while a menu value must be in range and have an
// item of its own. With a range of 0 to 10, 12 is stored as 10 for an integer but gives EINVAL for
// a menu. Other types pass unchecked. On EINVAL *stored is not written.
static int checked_value(const struct sim_control *c, int32_t value,
			 int32_t *stored)
{
	switch (c->type) {
	case V4L2_CTRL_TYPE_INTEGER:
	case V4L2_CTRL_TYPE_BOOLEAN:
		if (value < c->minimum)
			value = c->minimum;
		else if (value > c->maximum)
			value = c->maximum;
		break;
	case V4L2_CTRL_TYPE_MENU:
		if (value < c->minimum || value > c->maximum ||
		    !sim_find_menu(c->id, (uint32_t)value))
			return EINVAL;
		break;
	default:
		break;
	}
	*stored = value;
	return 0;
}

/* Like the kernel, hands back the value stored, which clamping may change. */
static int s_ctrl(struct v4l2_control *arg)
{
	struct sim_control *c = sim_find_control(arg->id);
	// Kept for the log, since arg->value is replaced by the stored value before the line is
	// written.
	int32_t sent = arg->value;
	int error = sim_fault_error(REQ_S_CTRL, arg->id, 0);

	if (!error && !c)
		error = EINVAL;
	if (!error && (c->flags & V4L2_CTRL_FLAG_READ_ONLY))
		error = EACCES;
	// Writes straight into the control, so the state saved next already has the new value.
	if (!error)
		error = checked_value(c, sent, &c->value);
	if (!error) {
		sim_save_state();
		arg->value = c->value;
	}
	sim_log("VIDIOC_S_CTRL id=0x%08x value=%d -> %s", arg->id, sent,
		result(error));
	return error;
}

static int querymenu(struct v4l2_querymenu *arg)
{
	const struct sim_control *c = sim_find_control(arg->id);
	const struct sim_menu *m = sim_find_menu(arg->id, arg->index);
	const unsigned char *name = NULL;
	int error = sim_fault_error(REQ_QUERYMENU, arg->id, arg->index);

	// An item defined for this index goes before the control's any_item name; with neither, name
	// stays NULL and the request ends in EINVAL.
	if (m)
		name = m->name;
	else if (c && c->has_any_item)
		name = c->any_item;
	if (!error && (!c || c->type != V4L2_CTRL_TYPE_MENU || !name ||
		       arg->index < (uint32_t)c->minimum ||
		       arg->index > (uint32_t)c->maximum))
		error = EINVAL;
	sim_log("VIDIOC_QUERYMENU id=0x%08x index=%u -> %s", arg->id,
		arg->index, result(error));
	if (error)
		return error;
	memcpy(arg->name, name, sizeof(arg->name));
	arg->reserved = 0;
	return 0;
}

int sim_answer(unsigned int code, void *arg)
{
	// Limits the NULL check to the six requests handled here: an unknown code gets ENOTTY even
	// with a NULL argument.
	int known = code == VIDIOC_G_CROP || code == VIDIOC_S_CROP ||
		    code == VIDIOC_QUERYCTRL || code == VIDIOC_G_CTRL ||
		    code == VIDIOC_S_CTRL || code == VIDIOC_QUERYMENU;

	// Counted before any check, so refused and unknown requests count too.
	sim_count_request();
	/* The kernel could not copy the record in either. */
	if (known && !arg) {
		sim_log("ioctl 0x%08lx -> EFAULT", (unsigned long)code);
		return EFAULT;
	}
	switch (code) {
	case VIDIOC_G_CROP:
		return g_crop(arg);
	case VIDIOC_S_CROP:
		return s_crop(arg);
	case VIDIOC_QUERYCTRL:
		return queryctrl(arg);
	case VIDIOC_G_CTRL:
		return g_ctrl(arg);
	case VIDIOC_S_CTRL:
		return s_ctrl(arg);
	case VIDIOC_QUERYMENU:
		return querymenu(arg);
	default:
		sim_log("ioctl 0x%08lx -> ENOTTY", (unsigned long)code);
		return ENOTTY;
	}
}
