// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * libFuzzer target for the files users write: a fixture, and after a line
 * "%%" a state file read on top of it, as camctl-sim reads them. A file
 * that parses is then asked what camctl and the recorder ask: every
 * control found through the NEXT flags, the standard, private and camera
 * ids, their values and menu items, and a write to each. Every name read
 * must come back unchanged through the recorder's escaping.
 */
#include "camsim.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <linux/videodev2.h>

int sim_real_open(const char *path, int flags, mode_t mode);
int sim_real_close(int fd);
int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int sim_real_open(const char *path, int flags, mode_t mode)
{
	(void)path, (void)flags, (void)mode;
	return -1; /* no state file is ever written here */
}

int sim_real_close(int fd)
{
	(void)fd;
	return 0;
}

static void ask(uint32_t id)
{
	struct v4l2_queryctrl q;
	struct v4l2_control c;
	struct v4l2_querymenu m;
	int64_t i;

	memset(&q, 0, sizeof(q));
	q.id = id;
	if (sim_answer(VIDIOC_QUERYCTRL, &q))
		return;
	c.id = id;
	c.value = 0;
	sim_answer(VIDIOC_G_CTRL, &c);
	for (i = q.minimum; i <= q.maximum && i - q.minimum < 64; i++) {
		memset(&m, 0, sizeof(m));
		m.id = id;
		m.index = (uint32_t)i;
		sim_answer(VIDIOC_QUERYMENU, &m);
	}
	c.value = (int32_t)((uint32_t)q.maximum + 1u);
	sim_answer(VIDIOC_S_CTRL, &c);
}

/*
 * A payload that can be read is read as VIDIOC_QUERY_EXT_CTRL sizes it:
 * too small a buffer is told that size, and a buffer of it is filled.
 */
static void read_payload(const struct v4l2_query_ext_ctrl *e)
{
	static unsigned char bytes[SIM_MAX_PAYLOAD];
	struct v4l2_ext_control c;
	struct v4l2_ext_controls cs;
	uint64_t size = (uint64_t)e->elem_size * e->elems;

	if ((sim_camera.quirks & QUIRK_INT_PAYLOADS) ||
	    !(e->flags & V4L2_CTRL_FLAG_HAS_PAYLOAD) ||
	    (e->flags &
	     (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_WRITE_ONLY)) ||
	    e->type == V4L2_CTRL_TYPE_STRING)
		return;
	memset(&c, 0, sizeof(c));
	memset(&cs, 0, sizeof(cs));
	c.id = e->id;
	c.ptr = bytes;
	cs.count = 1;
	cs.controls = &c;
	if (size == 0 || size > sizeof(bytes))
		abort();
	if (sim_answer(VIDIOC_G_EXT_CTRLS, &cs) != ENOSPC || c.size != size)
		abort();
	if (sim_answer(VIDIOC_G_EXT_CTRLS, &cs) != 0 || c.size != size)
		abort();
}

static void walk(void)
{
	struct v4l2_query_ext_ctrl e;
	struct v4l2_crop crop;
	uint32_t id;
	int n = 0;

	memset(&e, 0, sizeof(e));
	e.id = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
	while (n++ < SIM_MAX_CONTROLS &&
	       sim_answer(VIDIOC_QUERY_EXT_CTRL, &e) == 0) {
		ask(e.id);
		read_payload(&e);
		e.id |= V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
	}
	for (id = 0x00980900; id < 0x00980925; id++)
		ask(id);
	for (id = V4L2_CID_PRIVATE_BASE; id < V4L2_CID_PRIVATE_BASE + 8; id++)
		ask(id);
	memset(&crop, 0, sizeof(crop));
	crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	if (sim_answer(VIDIOC_G_CROP, &crop) == 0)
		sim_answer(VIDIOC_S_CROP, &crop);
}

/* NAME escaped as the recorder writes it and read back: the same bytes. */
static void round_trip(const unsigned char *name)
{
	char text[4 * SIM_NAME_SIZE + 1];
	unsigned char back[SIM_NAME_SIZE];
	size_t n = strnlen((const char *)name, SIM_NAME_SIZE);

	if (fix_escape_name(text, sizeof(text), name, n) >= sizeof(text) ||
	    fix_unescape_name(text, back) != NAME_OK ||
	    memcmp(back, name, n) != 0 || (n < SIM_NAME_SIZE && back[n] != 0))
		abort();
}

static void round_trips(void)
{
	int i;

	for (i = 0; i < sim_camera.n_controls; i++)
		round_trip(sim_camera.controls[i].name);
	for (i = 0; i < sim_camera.n_menus; i++)
		round_trip(sim_camera.menus[i].name);
}

/* The part of the input up to "\n%%\n", or all of it, as a stream. */
static FILE *part(const uint8_t *data, size_t size, size_t *used)
{
	const uint8_t *mark = NULL;
	size_t i;

	for (i = 0; i + 4 <= size && !mark; i++)
		if (memcmp(data + i, "\n%%\n", 4) == 0)
			mark = data + i + 1;
	*used = mark ? (size_t)(mark - data) + 3 : size;
	return fmemopen((void *)data, mark ? (size_t)(mark - data) : size, "r");
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static FILE *volatile fixture, *volatile state;
	size_t used = 0;

	if (size == 0)
		return 0;
	memset(&sim_camera, 0, sizeof(sim_camera));
	fixture = part(data, size, &used);
	state = NULL;
	if (!fixture)
		return 0;
	if (setjmp(sim_fuzz_exit) == 0) {
		sim_read_fixture(fixture, "fixture");
		if (used < size) {
			state = fmemopen((void *)(data + used), size - used,
					 "r");
			sim_read_state(state, "state");
		}
		round_trips();
		walk();
	}
	if (fixture)
		fclose(fixture);
	if (state)
		fclose(state);
	return 0;
}
