// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The shape and bytes of a control with a payload: an array or a compound
 * control. An array line gives what VIDIOC_QUERY_EXT_CTRL answers for it
 * (element size, elements, dimensions), payload lines the bytes
 * VIDIOC_G_EXT_CTRLS reads, from an offset; bytes no line gives are 0.
 * Without an array line, such a control is one element of 4 bytes.
 */
#include "camsim.h"

#include <string.h>

#include <linux/videodev2.h>

static const struct sim_shape *find(uint32_t id)
{
	int i;

	for (i = 0; i < sim_camera.n_shapes; i++)
		if (sim_camera.shapes[i].shape.id == id)
			return &sim_camera.shapes[i];
	return NULL;
}

const struct fix_shape *sim_find_shape(uint32_t id)
{
	const struct sim_shape *s = find(id);

	return s ? &s->shape : NULL;
}

/* The bytes of a payload of this shape. */
static uint64_t shape_bytes(const struct fix_shape *shape)
{
	return (uint64_t)shape->elem_size * shape->elems;
}

uint32_t sim_payload_size(const struct sim_control *c)
{
	const struct sim_shape *s = find(c->id);

	return s ? (uint32_t)shape_bytes(&s->shape) : sim_elem_size(c);
}

const unsigned char *sim_payload(const struct sim_control *c)
{
	const struct sim_shape *s = find(c->id);

	return s ? sim_camera.payloads + s->offset : NULL;
}

/* The control ID names, defined above with a payload that is no string. */
static void need_payload_control(struct sim_cursor *cur, uint32_t id)
{
	const struct sim_control *c = sim_defined_control(cur, id, "array for");

	if (!sim_has_payload(c) || c->type == V4L2_CTRL_TYPE_STRING)
		sim_die(cur->file, cur->line,
			"control 0x%08x has no array or compound payload", id);
}

/*
 * The framework's own rules for a shape (v4l2_ctrl_new): elements of at
 * least one byte, as many as the dimensions multiply to, none of them 0.
 */
static void check_shape(struct sim_cursor *cur, const struct fix_shape *s)
{
	uint64_t elems = 1;
	uint32_t i;

	if (s->elem_size == 0 || s->elems == 0)
		sim_die(cur->file, cur->line,
			"array 0x%08x: ELEM_SIZE and ELEMS start at 1", s->id);
	for (i = 0; i < s->nr_of_dims; i++) {
		if (s->dims[i] == 0)
			sim_die(cur->file, cur->line,
				"array 0x%08x: a DIM of 0", s->id);
		elems *= s->dims[i];
	}
	/* A dynamic array holds fewer elements than its dimensions allow. */
	if (s->nr_of_dims && (uint64_t)s->elems > elems)
		sim_die(cur->file, cur->line,
			"array 0x%08x: ELEMS %u beyond the %llu its DIMs give",
			s->id, s->elems, (unsigned long long)elems);
}

/* array ID ELEM_SIZE ELEMS [DIM...]: up to 4 dimensions. */
void sim_parse_array(struct sim_cursor *cur)
{
	struct sim_shape *s;
	const char *field;
	uint64_t size;

	sim_need_room(cur, sim_camera.n_shapes, SIM_MAX_SHAPES, "array lines");
	s = &sim_camera.shapes[sim_camera.n_shapes];
	memset(s, 0, sizeof(*s));
	s->shape.id = sim_field_u32(cur, "ID");
	need_payload_control(cur, s->shape.id);
	if (find(s->shape.id))
		sim_die(cur->file, cur->line, "second array line for 0x%08x",
			s->shape.id);
	s->shape.elem_size = sim_field_u32(cur, "ELEM_SIZE");
	s->shape.elems = sim_field_u32(cur, "ELEMS");
	while ((field = sim_next_field(cur))) {
		sim_need_room(cur, (int)s->shape.nr_of_dims, FIX_MAX_DIMS,
			      "dimensions");
		s->shape.dims[s->shape.nr_of_dims++] =
			sim_parse_u32(cur, field, "DIM");
	}
	check_shape(cur, &s->shape);
	size = shape_bytes(&s->shape);
	if (size > SIM_MAX_PAYLOAD - sim_camera.payload_used)
		sim_die(cur->file, cur->line,
			"payloads of more than %d bytes in all",
			SIM_MAX_PAYLOAD);
	s->offset = sim_camera.payload_used;
	sim_camera.payload_used += (uint32_t)size;
	sim_camera.n_shapes++;
}

/* payload ID OFFSET HEX: bytes of the array line's payload. */
void sim_parse_payload(struct sim_cursor *cur)
{
	unsigned char bytes[FIX_PAYLOAD_LINE];
	uint32_t id = sim_field_u32(cur, "ID");
	const struct sim_shape *s = find(id);
	uint32_t offset = sim_field_u32(cur, "OFFSET");
	const char *hex = sim_need_field(cur, "HEX");
	long n = fix_unhex(hex, bytes, sizeof(bytes));
	uint64_t size;

	sim_expect_end(cur);
	if (!s)
		sim_die(cur->file, cur->line,
			"payload for 0x%08x, which no array line above has",
			id);
	if (n <= 0)
		sim_die(cur->file, cur->line,
			"HEX is not 1 to %d bytes as pairs of lower-case hex "
			"digits",
			FIX_PAYLOAD_LINE);
	size = shape_bytes(&s->shape);
	if (offset > size || (uint64_t)n > size - offset)
		sim_die(cur->file, cur->line,
			"payload of 0x%08x: %ld bytes from byte %u, past its "
			"%llu bytes",
			id, n, offset, (unsigned long long)size);
	memcpy(sim_camera.payloads + s->offset + offset, bytes, (size_t)n);
}
