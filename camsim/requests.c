// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Answers the six V4L2 requests the tool makes, the three more the
 * recorder makes, and the extended control and selection requests that
 * v4l2-ctl makes beside them, the control requests as the kernel's control
 * framework does. Like the kernel, a request works on a
 * copy of the caller's record and copies it back only when it succeeds, so
 * a failure leaves the record untouched.
 */
#include "camsim.h"

#include <errno.h>
#include <string.h>

#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

static const char *result(int error)
{
	static char buf[16];

	return sim_errno_name(error, buf, sizeof(buf));
}

/* The kernel's rectangle and the fixture's window, the same four fields. */
static struct fix_window window_of(const struct v4l2_rect *r)
{
	struct fix_window w = {r->left, r->top, r->width, r->height};

	return w;
}

static void put_rect(struct v4l2_rect *r, const struct fix_window *w)
{
	r->left = w->left;
	r->top = w->top;
	r->width = w->width;
	r->height = w->height;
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
	put_rect(&crop.c, &sim_camera.crop);
	*arg = crop;
	sim_log("VIDIOC_G_CROP type=%u -> 0 left=%d top=%d width=%u height=%u",
		crop.type, crop.c.left, crop.c.top, crop.c.width,
		crop.c.height);
	return 0;
}

/* The window, as the recorded driver fits it (crop.c), kept; or its errno. */
static int keep_crop(struct fix_window *window)
{
	int error = sim_fit_crop(window);

	if (!error)
		sim_store_crop(window);
	return error;
}

static int s_crop(const struct v4l2_crop *arg)
{
	struct fix_window kept = window_of(&arg->c);
	int error = sim_fault_error(REQ_S_CROP, 0, 0);

	if (!error && arg->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
		error = EINVAL;
	if (!error && !sim_camera.has_crop)
		error = ENODATA;
	if (!error)
		error = keep_crop(&kept);
	sim_log("VIDIOC_S_CROP type=%u left=%d top=%d width=%u height=%u -> %s",
		arg->type, arg->c.left, arg->c.top, arg->c.width, arg->c.height,
		result(error));
	return error;
}

/*
 * The name as the framework's strscpy gives it: up to the first zero byte,
 * at most 31 bytes, zero padded. With full-names the 32 bytes as they are.
 */
static void copy_name(unsigned char *dst, const unsigned char *src)
{
	size_t len = 0;

	if (sim_camera.quirks & QUIRK_FULL_NAMES) {
		memcpy(dst, src, SIM_NAME_SIZE);
		return;
	}
	memset(dst, 0, SIM_NAME_SIZE);
	while (len < SIM_NAME_SIZE - 1 && src[len]) {
		dst[len] = src[len];
		len++;
	}
}

/* v4l2_queryctrl gives a range only to these types. */
static int has_range(uint32_t type)
{
	switch (type) {
	case V4L2_CTRL_TYPE_INTEGER:
	case V4L2_CTRL_TYPE_BOOLEAN:
	case V4L2_CTRL_TYPE_MENU:
	case V4L2_CTRL_TYPE_INTEGER_MENU:
	case V4L2_CTRL_TYPE_STRING:
	case V4L2_CTRL_TYPE_BITMASK:
		return 1;
	default:
		return 0;
	}
}

static int is_menu(uint32_t type)
{
	return type == V4L2_CTRL_TYPE_MENU ||
	       type == V4L2_CTRL_TYPE_INTEGER_MENU;
}

/*
 * As v4l2_query_ext_ctrl and v4l2_queryctrl fill the record, with the id
 * sim_query_answer gives it; a menu's step is 1.
 */
static void fill_query(struct v4l2_queryctrl *query, uint32_t id,
		       const struct sim_control *c)
{
	memset(query, 0, sizeof(*query));
	query->id = id;
	query->type = c->type;
	copy_name(query->name, c->name);
	query->flags = sim_user_flags(c);
	if (!has_range(c->type))
		return;
	query->minimum = c->minimum;
	query->maximum = c->maximum;
	query->step = is_menu(c->type) ? 1 : c->step;
	query->default_value = c->default_value;
}

/* The NEXT_CTRL and NEXT_COMPOUND bits are not understood: EINVAL. */
static int queryctrl(struct v4l2_queryctrl *arg)
{
	const uint32_t next_flags =
		V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
	struct v4l2_queryctrl query;
	uint32_t answer_id = 0;
	const struct sim_control *c = sim_query_answer(arg->id, &answer_id);
	int error = sim_fault_error(REQ_QUERYCTRL, arg->id, 0);

	if (!(sim_camera.quirks & QUIRK_LITERAL_IDS) && (arg->id & next_flags))
		c = NULL;
	if (!error && !c)
		error = EINVAL;
	sim_log("VIDIOC_QUERYCTRL id=0x%08x -> %s", arg->id, result(error));
	if (error)
		return error;
	fill_query(&query, answer_id, c);
	*arg = query;
	return 0;
}

/*
 * What v4l2_g_ctrl and v4l2_s_ctrl check first: a control they can work on
 * (EINVAL), without the flag that forbids the access (EACCES).
 */
static int ctrl_error(const struct sim_control *c, uint32_t forbidden)
{
	if (!c || !sim_is_int(c))
		return EINVAL;
	if (sim_user_flags(c) & forbidden)
		return EACCES;
	return 0;
}

/* v4l2_g_ctrl and get_ctrl. */
static int g_ctrl(struct v4l2_control *arg)
{
	const struct sim_control *c = sim_lookup(arg->id);
	int error = sim_fault_error(REQ_G_CTRL, arg->id, 0);

	if (!error)
		error = ctrl_error(c, V4L2_CTRL_FLAG_WRITE_ONLY);
	if (error) {
		sim_log("VIDIOC_G_CTRL id=0x%08x -> %s", arg->id,
			result(error));
		return error;
	}
	arg->value = (int32_t)c->value;
	sim_log("VIDIOC_G_CTRL id=0x%08x -> 0 value=%d", arg->id, arg->value);
	return 0;
}

/* The menu item a value or index names, or NULL if the driver skips it. */
static const unsigned char *menu_item(const struct sim_control *c,
				      uint32_t index)
{
	const struct sim_menu *m = sim_find_menu(c->id, index);
	const unsigned char *name = NULL;

	if (m)
		name = m->name;
	else if (c->has_any_item)
		name = c->any_item;
	/* The framework skips a menu item with an empty name too. */
	if (name && c->type == V4L2_CTRL_TYPE_MENU && !name[0])
		name = NULL;
	return name;
}

/*
 * The kernel's ROUND_TO_RANGE on a 32-bit integer: the limits are 64 bits
 * and the offset from the minimum is unsigned. A step of 0, which the
 * framework never registers, leaves the clamped value.
 */
static int32_t round_to_range(const struct sim_control *c, int32_t value)
{
	int64_t minimum = c->minimum, maximum = c->maximum;
	uint32_t step = (uint32_t)c->step;
	int32_t half = (int32_t)(step / 2);
	uint32_t offset;

	if (maximum >= 0 && value >= maximum - half)
		value = (int32_t)maximum;
	else
		value = (int32_t)((uint32_t)value + (uint32_t)half);
	/* clamp_t as 6.1 has it: the maximum is tested first. */
	if (value >= (int32_t)maximum)
		value = (int32_t)maximum;
	else if (value <= (int32_t)minimum)
		value = (int32_t)minimum;
	offset = (uint32_t)(value - minimum);
	if (step)
		offset = step * (offset / step);
	return (int32_t)(uint32_t)(minimum + offset);
}

/* std_validate_elem for the types VIDIOC_S_CTRL reaches. */
static int checked_value(const struct sim_control *c, int32_t value,
			 int32_t *stored)
{
	switch (c->type) {
	case V4L2_CTRL_TYPE_INTEGER:
		value = round_to_range(c, value);
		break;
	case V4L2_CTRL_TYPE_BOOLEAN:
		value = value != 0;
		break;
	case V4L2_CTRL_TYPE_MENU:
	case V4L2_CTRL_TYPE_INTEGER_MENU:
		if (value < c->minimum || value > c->maximum)
			return ERANGE;
		if (!menu_item(c, (uint32_t)value))
			return EINVAL;
		break;
	case V4L2_CTRL_TYPE_BITMASK:
		value &= (int32_t)c->maximum;
		break;
	case V4L2_CTRL_TYPE_BUTTON:
	case V4L2_CTRL_TYPE_CTRL_CLASS:
		value = 0;
		break;
	case V4L2_CTRL_TYPE_INTEGER64:
	case V4L2_CTRL_TYPE_STRING:
		break; /* only int-payloads lets them here: kept as sent */
	default:
		if (c->type < V4L2_CTRL_COMPOUND_TYPES)
			return EINVAL; /* a type the framework has not */
		break;
	}
	*stored = value;
	return 0;
}

/* v4l2_s_ctrl: hands back the value stored, which may not be the one sent. */
static int s_ctrl(struct v4l2_control *arg)
{
	struct sim_control *c = sim_lookup(arg->id);
	int32_t sent = arg->value, stored = 0;
	int error = sim_fault_error(REQ_S_CTRL, arg->id, 0);

	if (!error)
		error = ctrl_error(c, V4L2_CTRL_FLAG_READ_ONLY);
	if (!error)
		error = checked_value(c, sent, &stored);
	if (!error) {
		sim_store_value(c, stored);
		arg->value = stored;
	}
	sim_log("VIDIOC_S_CTRL id=0x%08x value=%d -> %s", arg->id, sent,
		result(error));
	return error;
}

/* The index against the limits: 64-bit signed ones, or unsigned 32 bits. */
static int index_in_range(const struct sim_control *c, uint32_t index)
{
	if (sim_camera.quirks & QUIRK_UNSIGNED_MENUS)
		return index >= (uint32_t)c->minimum &&
		       index <= (uint32_t)c->maximum;
	return (int64_t)index >= c->minimum && (int64_t)index <= c->maximum;
}

/*
 * v4l2_querymenu. An integer menu's item is its 64-bit value: the first 8
 * bytes of the item's NAME.
 */
static int querymenu(struct v4l2_querymenu *arg)
{
	struct v4l2_querymenu answer;
	const struct sim_control *c = sim_lookup(arg->id);
	const unsigned char *name = NULL;
	int error = sim_fault_error(REQ_QUERYMENU, arg->id, arg->index);

	if (c && is_menu(c->type) && index_in_range(c, arg->index))
		name = menu_item(c, arg->index);
	if (!error && !name)
		error = EINVAL;
	sim_log("VIDIOC_QUERYMENU id=0x%08x index=%u -> %s", arg->id,
		arg->index, result(error));
	if (error)
		return error;
	memset(&answer, 0, sizeof(answer));
	answer.id = arg->id;
	answer.index = arg->index;
	if (c->type == V4L2_CTRL_TYPE_MENU)
		copy_name(answer.name, name);
	else
		memcpy(&answer.value, name, sizeof(answer.value));
	*arg = answer;
	return 0;
}

/*
 * The id VIDIOC_QUERY_EXT_CTRL's NEXT flags find, as v4l2_query_ext_ctrl
 * walks the controls in id order: the first above the id asked for,
 * among those with an array or compound payload for NEXT_COMPOUND alone,
 * among the others for NEXT_CTRL alone, among all with both.
 */
static const struct sim_control *next_control(uint32_t id)
{
	const uint32_t both =
		V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
	const struct sim_control *c, *found = NULL;
	uint32_t from = id & V4L2_CTRL_ID_MASK;
	int i, compound;

	for (i = 0; i < sim_camera.n_controls; i++) {
		c = &sim_camera.controls[i];
		compound =
			sim_has_payload(c) && c->type != V4L2_CTRL_TYPE_STRING;
		if ((id & both) != both &&
		    compound != !!(id & V4L2_CTRL_FLAG_NEXT_COMPOUND))
			continue;
		if (c->id > from && (!found || c->id < found->id))
			found = c;
	}
	return found;
}

/* An array's or compound control's shape, as its array line gives it. */
static void fill_shape(struct v4l2_query_ext_ctrl *answer,
		       const struct fix_shape *shape)
{
	uint32_t i;

	if (!shape)
		return;
	answer->elem_size = shape->elem_size;
	answer->elems = shape->elems;
	answer->nr_of_dims = shape->nr_of_dims;
	for (i = 0; i < shape->nr_of_dims; i++)
		answer->dims[i] = shape->dims[i];
}

/*
 * v4l2_query_ext_ctrl: the 64-bit record, with the NEXT flags understood
 * and the range of a 64-bit control in full, which VIDIOC_QUERYCTRL leaves
 * out; its elements' size and number as sim_elem_size and the array line
 * give them.
 */
static int query_ext_ctrl(struct v4l2_query_ext_ctrl *arg)
{
	const uint32_t next_flags =
		V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
	struct v4l2_queryctrl query;
	struct v4l2_query_ext_ctrl answer;
	uint32_t answer_id = 0;
	const struct sim_control *c;
	int error = sim_fault_error(REQ_QUERY_EXT_CTRL, arg->id, 0);

	if (arg->id & next_flags) {
		c = next_control(arg->id);
		answer_id = c ? c->id : 0;
	} else {
		c = sim_query_answer(arg->id, &answer_id);
	}
	if (!error && !c)
		error = EINVAL;
	sim_log("VIDIOC_QUERY_EXT_CTRL id=0x%08x -> %s", arg->id,
		result(error));
	if (error)
		return error;
	fill_query(&query, answer_id, c);
	memset(&answer, 0, sizeof(answer));
	answer.id = query.id;
	answer.type = query.type;
	memcpy(answer.name, query.name, sizeof(answer.name));
	/* Unlike v4l2_queryctrl, every type's range, a 64-bit one's too. */
	answer.minimum = c->minimum;
	answer.maximum = c->maximum;
	answer.step = is_menu(c->type) ? 1 : (uint64_t)c->step;
	answer.default_value = c->default_value;
	answer.flags = query.flags;
	answer.elems = 1;
	answer.elem_size = sim_elem_size(c);
	fill_shape(&answer, sim_find_shape(c->id));
	*arg = answer;
	return 0;
}

/* Who answers: the simulated camera, as a capture device. */
static int querycap(struct v4l2_capability *arg)
{
	struct v4l2_capability cap;
	int error = sim_fault_error(REQ_QUERYCAP, 0, 0);

	sim_log("VIDIOC_QUERYCAP -> %s", result(error));
	if (error)
		return error;
	memset(&cap, 0, sizeof(cap));
	memcpy(cap.driver, "camsim", sizeof("camsim"));
	memcpy(cap.card, "simulated camera", sizeof("simulated camera"));
	memcpy(cap.bus_info, "platform:camsim", sizeof("platform:camsim"));
	cap.version = 6 << 16 | 1 << 8;
	cap.device_caps = V4L2_CAP_VIDEO_CAPTURE;
	cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_DEVICE_CAPS;
	*arg = cap;
	return 0;
}

/*
 * A recording whose VIDIOC_QUERYCAP failed with ENOTTY is a sub-device's,
 * which answers VIDIOC_SUBDEV_QUERYCAP in its place; a video node does not.
 */
static int subdev_querycap(struct v4l2_subdev_capability *arg)
{
	struct v4l2_subdev_capability cap;
	int error = sim_nth_fault();

	if (!error && !sim_is_subdevice())
		error = ENOTTY;
	sim_log("VIDIOC_SUBDEV_QUERYCAP -> %s", result(error));
	if (error)
		return error;
	memset(&cap, 0, sizeof(cap));
	cap.version = 6 << 16 | 1 << 8;
	*arg = cap;
	return 0;
}

/* The bounds, default window and pixel aspect of the cropcap line. */
static int cropcap(struct v4l2_cropcap *arg)
{
	struct v4l2_cropcap cap = *arg;
	int error = sim_fault_error(REQ_CROPCAP, 0, 0);

	if (!error && cap.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
		error = EINVAL;
	if (!error && !sim_camera.has_cropcap)
		error = ENODATA;
	sim_log("VIDIOC_CROPCAP type=%u -> %s", cap.type, result(error));
	if (error)
		return error;
	put_rect(&cap.bounds, &sim_camera.crop_bounds);
	put_rect(&cap.defrect, &sim_camera.crop_default);
	cap.pixelaspect.numerator = sim_camera.aspect.numerator;
	cap.pixelaspect.denominator = sim_camera.aspect.denominator;
	*arg = cap;
	return 0;
}

/*
 * The extended control requests, as v4l2_g_ext_ctrls and try_set_ext_ctrls
 * answer them. The kernel copies the record and the array back even when
 * the request fails, so they are changed in place: error_idx, which, a
 * value rounded in its check. A driver without a media device has no
 * requests, so REQUEST_VAL is EINVAL.
 */
#define MAX_EXT_CTRLS 1024 /* V4L2_CID_MAX_CTRLS */

static struct sim_control *ext_found[MAX_EXT_CTRLS];

/* What is kept as bytes behind a pointer (the kernel's is_ptr). */
static int is_ptr(const struct sim_control *c)
{
	return !(sim_camera.quirks & QUIRK_INT_PAYLOADS) && sim_has_payload(c);
}

/* A string control's value: the framework sets it to minimum spaces. */
static size_t string_length(const struct sim_control *c)
{
	return c->minimum > 0 ? (size_t)c->minimum : 0;
}

/* class_check: no control, or the class has its class control. */
static int class_error(uint32_t which)
{
	if (!which || which == V4L2_CTRL_WHICH_DEF_VAL)
		return 0;
	return sim_find_control(which | 1) ? 0 : EINVAL;
}

/*
 * prepare_ext_ctrls: every id of the request's class (unless which is 0
 * or DEF_VAL), none from V4L2_CID_PRIVATE_BASE up, a control that is not
 * disabled; a payload that fits, its size told to a reader.
 */
static int prepare_ext(struct v4l2_ext_controls *cs, int get)
{
	struct v4l2_ext_control *e;
	struct sim_control *c;
	uint32_t i, id;

	for (i = 0; i < cs->count; i++) {
		e = &cs->controls[i];
		id = e->id & V4L2_CTRL_ID_MASK;
		cs->error_idx = i;
		if (cs->which && cs->which != V4L2_CTRL_WHICH_DEF_VAL &&
		    V4L2_CTRL_ID2WHICH(id) != cs->which)
			return EINVAL;
		if (sim_camera.quirks & QUIRK_LITERAL_IDS)
			c = sim_find_control(e->id);
		else
			c = id < V4L2_CID_PRIVATE_BASE ? sim_find_control(id)
						       : NULL;
		if (!c || (c->flags & V4L2_CTRL_FLAG_DISABLED))
			return EINVAL;
		if (is_ptr(c) && c->type != V4L2_CTRL_TYPE_STRING) {
			if (e->size < sim_payload_size(c)) {
				if (!get)
					return EFAULT;
				e->size = sim_payload_size(c);
				return ENOSPC;
			}
			e->size = sim_payload_size(c);
		}
		ext_found[i] = c;
	}
	return 0;
}

/*
 * The recorded bytes of an array or compound control; zeros without them,
 * as std_init_compound leaves most. The twin keeps no other value, so the
 * default is the same bytes.
 */
static void payload_to_user(struct v4l2_ext_control *e,
			    const struct sim_control *c)
{
	const unsigned char *bytes = sim_payload(c);

	if (bytes)
		memcpy(e->ptr, bytes, e->size);
	else
		memset(e->ptr, 0, e->size);
}

/* cur_to_user or def_to_user for one control. */
static int value_to_user(struct v4l2_ext_control *e,
			 const struct sim_control *c, int is_default)
{
	int64_t value = is_default ? c->default_value : c->value;
	size_t len = string_length(c);

	if (is_ptr(c) && !e->ptr)
		return EFAULT;
	if (c->type == V4L2_CTRL_TYPE_STRING && is_ptr(c)) {
		if (e->size < len + 1) {
			e->size = (uint32_t)c->maximum + 1;
			return ENOSPC;
		}
		memset(e->string, ' ', len);
		e->string[len] = '\0';
	} else if (is_ptr(c)) {
		payload_to_user(e, c);
	} else if (c->type == V4L2_CTRL_TYPE_INTEGER64) {
		e->value64 = value;
	} else {
		e->value = (int32_t)value;
	}
	return 0;
}

/* v4l2_g_ext_ctrls_common, for a driver without volatile clusters. */
static int g_ext(struct v4l2_ext_controls *cs)
{
	int is_default = cs->which == V4L2_CTRL_WHICH_DEF_VAL;
	uint32_t i;
	int error;

	if (cs->which == V4L2_CTRL_WHICH_REQUEST_VAL)
		return EINVAL;
	cs->which = V4L2_CTRL_ID2WHICH(cs->which);
	if (!cs->count)
		return class_error(cs->which);
	error = prepare_ext(cs, 1);
	cs->error_idx = cs->count;
	for (i = 0; !error && i < cs->count; i++)
		if (sim_user_flags(ext_found[i]) & V4L2_CTRL_FLAG_WRITE_ONLY)
			error = EACCES;
	for (i = 0; !error && i < cs->count; i++) {
		cs->error_idx = i;
		error = value_to_user(&cs->controls[i], ext_found[i],
				      is_default);
	}
	return error;
}

/* std_validate_elem's rounding of a 64-bit integer, the step unsigned. */
static int64_t round_to_range64(const struct sim_control *c, int64_t value)
{
	int64_t minimum = c->minimum, maximum = c->maximum;
	uint64_t step = (uint32_t)c->step, offset;
	int64_t half = (int64_t)(step / 2);

	if (maximum >= 0 && value >= maximum - half)
		value = maximum;
	else
		value = (int64_t)((uint64_t)value + (uint64_t)half);
	if (value >= maximum)
		value = maximum;
	else if (value <= minimum)
		value = minimum;
	offset = (uint64_t)value - (uint64_t)minimum;
	if (step)
		offset = step * (offset / step);
	return (int64_t)((uint64_t)minimum + offset);
}

/*
 * validate_ctrls: none read-only, each value as std_validate_elem leaves
 * it, in place. The twin keeps no payload, so a payload is refused.
 */
static int validate_ext(struct v4l2_ext_controls *cs)
{
	struct v4l2_ext_control *e;
	const struct sim_control *c;
	int32_t stored;
	uint32_t i;
	int error;

	cs->error_idx = cs->count;
	for (i = 0; i < cs->count; i++) {
		e = &cs->controls[i];
		c = ext_found[i];
		cs->error_idx = i;
		if (sim_user_flags(c) & V4L2_CTRL_FLAG_READ_ONLY)
			return EACCES;
		if (is_ptr(c))
			return EINVAL;
		if (c->type == V4L2_CTRL_TYPE_INTEGER64) {
			e->value64 = round_to_range64(c, e->value64);
			continue;
		}
		error = checked_value(c, e->value, &stored);
		if (error)
			return error;
		e->value = stored;
	}
	return 0;
}

/* try_set_ext_ctrls_common: each control its own cluster. */
static int try_set_ext(struct v4l2_ext_controls *cs, int set)
{
	uint32_t i;
	int error;

	if (cs->which == V4L2_CTRL_WHICH_DEF_VAL ||
	    cs->which == V4L2_CTRL_WHICH_REQUEST_VAL)
		return EINVAL;
	cs->which = V4L2_CTRL_ID2WHICH(cs->which);
	if (!cs->count)
		return class_error(cs->which);
	error = prepare_ext(cs, 0);
	if (!error)
		error = validate_ext(cs);
	if (error && set)
		cs->error_idx = cs->count;
	for (i = 0; !error && i < cs->count; i++) {
		cs->error_idx = i;
		if (!set)
			continue;
		if (ext_found[i]->type == V4L2_CTRL_TYPE_INTEGER64)
			sim_store_value(ext_found[i],
					(int32_t)cs->controls[i].value64);
		else
			sim_store_value(ext_found[i], cs->controls[i].value);
	}
	return error;
}

static const char *ext_name(unsigned int code)
{
	return code == VIDIOC_G_EXT_CTRLS   ? "VIDIOC_G_EXT_CTRLS"
	       : code == VIDIOC_S_EXT_CTRLS ? "VIDIOC_S_EXT_CTRLS"
					    : "VIDIOC_TRY_EXT_CTRLS";
}

/* Whether an id is of a 64-bit control, whose value is value64. */
/*
 * The ids, with the values sent (SENT) or read, as far as the line goes; a
 * control with a payload shows its id alone, as its value field is the
 * payload's address.
 */
static void ext_list(char *buf, size_t size, const struct v4l2_ext_controls *cs,
		     int sent, uint32_t count)
{
	const struct v4l2_ext_control *e;
	const struct sim_control *c;
	size_t used = 0;
	uint32_t i;
	int n;

	buf[0] = '\0';
	for (i = 0; i < count && used < size; i++) {
		e = &cs->controls[i];
		c = sim_find_control(e->id & V4L2_CTRL_ID_MASK);
		if (!sent || (c && is_ptr(c)))
			n = snprintf(buf + used, size - used, " 0x%08x", e->id);
		else if (c && c->type == V4L2_CTRL_TYPE_INTEGER64)
			n = snprintf(buf + used, size - used, " 0x%08x=%lld",
				     e->id, (long long)e->value64);
		else
			n = snprintf(buf + used, size - used, " 0x%08x=%d",
				     e->id, e->value);
		if (n < 0)
			break;
		used += (size_t)n;
	}
}

/*
 * What fails before the control framework sees the request, leaving the
 * caller's record as it was: the array as video_usercopy checks it (more
 * than V4L2_CID_MAX_CTRLS is EINVAL, an array it cannot read EFAULT),
 * then a failure of the driver's VIDIOC_G_CTRL or VIDIOC_S_CTRL for every
 * control, such as ENOTTY from a node without controls.
 */
static int ext_early_error(unsigned int code,
			   const struct v4l2_ext_controls *cs)
{
	if (cs->count > MAX_EXT_CTRLS)
		return EINVAL;
	if (cs->count && !cs->controls)
		return EFAULT;
	return sim_fault_error(
		code == VIDIOC_G_EXT_CTRLS ? REQ_G_CTRL : REQ_S_CTRL, 0, 0);
}

static int ext_ctrls(unsigned int code, struct v4l2_ext_controls *cs)
{
	char sent[160], got[160];
	uint32_t which = cs->which;
	int error = ext_early_error(code, cs);

	if (error) {
		sim_log("%s which=0x%08x count=%u -> %s", ext_name(code), which,
			cs->count, result(error));
		return error;
	}
	ext_list(sent, sizeof(sent), cs, code != VIDIOC_G_EXT_CTRLS, cs->count);
	cs->error_idx = cs->count;
	if (code == VIDIOC_G_EXT_CTRLS)
		error = g_ext(cs);
	else
		error = try_set_ext(cs, code == VIDIOC_S_EXT_CTRLS);
	if (error) {
		sim_log("%s which=0x%08x%s -> %s error_idx=%u", ext_name(code),
			which, sent, result(error), cs->error_idx);
		return error;
	}
	ext_list(got, sizeof(got), cs, 1, cs->count);
	sim_log("%s which=0x%08x%s -> 0%s", ext_name(code), which, sent,
		code == VIDIOC_S_EXT_CTRLS ? "" : got);
	return 0;
}

/*
 * The crop selection, the state VIDIOC_G_CROP and VIDIOC_S_CROP work on,
 * its bounds and default those of VIDIOC_CROPCAP. The core makes a
 * multi-planar type the single-planar one for the driver; a driver that
 * crops and does not compose answers every other target EINVAL, and one
 * whose input has no cropping (no crop line) ENODATA.
 */
static int selection_rect(const struct v4l2_selection *sel, struct v4l2_rect *r)
{

	if (sel->type != V4L2_BUF_TYPE_VIDEO_CAPTURE &&
	    sel->type != V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE)
		return EINVAL;
	if (!sim_camera.has_crop)
		return ENODATA;
	switch (sel->target) {
	case V4L2_SEL_TGT_CROP:
		put_rect(r, &sim_camera.crop);
		return 0;
	case V4L2_SEL_TGT_CROP_DEFAULT:
	case V4L2_SEL_TGT_CROP_BOUNDS:
		if (!sim_camera.has_cropcap)
			return ENODATA;
		put_rect(r, sel->target == V4L2_SEL_TGT_CROP_BOUNDS
				    ? &sim_camera.crop_bounds
				    : &sim_camera.crop_default);
		return 0;
	default:
		return EINVAL;
	}
}

/*
 * A selection fails as the crop request the core makes of it: the crop
 * target as VIDIOC_G_CROP, the bounds and default as VIDIOC_CROPCAP, and
 * every target with ENOTTY where the driver has no selection at all.
 */
static int g_selection_fault(const struct v4l2_selection *sel)
{
	int error = sim_fault_error(REQ_G_CROP, 0, 0);

	if (error == ENOTTY || sel->target == V4L2_SEL_TGT_CROP)
		return error;
	return sim_fault_error(REQ_CROPCAP, 0, 0);
}

/* The reserved words after the rectangle come back zeroed. */
static int g_selection(struct v4l2_selection *arg)
{
	struct v4l2_selection sel = *arg;
	int error = g_selection_fault(&sel);

	if (!error)
		error = selection_rect(&sel, &sel.r);

	if (error) {
		sim_log("VIDIOC_G_SELECTION type=%u target=%u -> %s", sel.type,
			sel.target, result(error));
		return error;
	}
	memset(sel.reserved, 0, sizeof(sel.reserved));
	*arg = sel;
	sim_log("VIDIOC_G_SELECTION type=%u target=%u -> 0 left=%d top=%d "
		"width=%u height=%u",
		sel.type, sel.target, sel.r.left, sel.r.top, sel.r.width,
		sel.r.height);
	return 0;
}

/*
 * Only the crop target is set, taken as VIDIOC_S_CROP takes it, with its
 * failures; the window kept comes back, as the driver's s_selection gives
 * it.
 */
static int s_selection(struct v4l2_selection *arg)
{
	struct v4l2_selection sel = *arg;
	struct fix_window kept = window_of(&sel.r);
	struct v4l2_rect r;
	int error = sim_fault_error(REQ_S_CROP, 0, 0);

	if (!error)
		error = selection_rect(&sel, &r);
	if (!error && sel.target != V4L2_SEL_TGT_CROP)
		error = EINVAL;
	if (!error)
		error = keep_crop(&kept);
	sim_log("VIDIOC_S_SELECTION type=%u target=%u flags=0x%x left=%d "
		"top=%d width=%u height=%u -> %s",
		sel.type, sel.target, sel.flags, sel.r.left, sel.r.top,
		sel.r.width, sel.r.height, result(error));
	if (error)
		return error;
	put_rect(&sel.r, &kept);
	memset(sel.reserved, 0, sizeof(sel.reserved));
	*arg = sel;
	return 0;
}

int sim_answer(unsigned int code, void *arg)
{
	int known = code == VIDIOC_G_CROP || code == VIDIOC_S_CROP ||
		    code == VIDIOC_QUERYCTRL || code == VIDIOC_G_CTRL ||
		    code == VIDIOC_S_CTRL || code == VIDIOC_QUERYMENU ||
		    code == VIDIOC_QUERY_EXT_CTRL || code == VIDIOC_QUERYCAP ||
		    code == VIDIOC_SUBDEV_QUERYCAP || code == VIDIOC_CROPCAP ||
		    code == VIDIOC_G_EXT_CTRLS || code == VIDIOC_S_EXT_CTRLS ||
		    code == VIDIOC_TRY_EXT_CTRLS ||
		    code == VIDIOC_G_SELECTION || code == VIDIOC_S_SELECTION;

	sim_count_request();
	sim_refresh_state();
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
	case VIDIOC_QUERY_EXT_CTRL:
		return query_ext_ctrl(arg);
	case VIDIOC_QUERYCAP:
		return querycap(arg);
	case VIDIOC_SUBDEV_QUERYCAP:
		return subdev_querycap(arg);
	case VIDIOC_CROPCAP:
		return cropcap(arg);
	case VIDIOC_G_EXT_CTRLS:
	case VIDIOC_S_EXT_CTRLS:
	case VIDIOC_TRY_EXT_CTRLS:
		return ext_ctrls(code, arg);
	case VIDIOC_G_SELECTION:
		return g_selection(arg);
	case VIDIOC_S_SELECTION:
		return s_selection(arg);
	default:
		sim_log("ioctl 0x%08lx -> ENOTTY", (unsigned long)code);
		return ENOTTY;
	}
}
