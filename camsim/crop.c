// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * How the recorded driver fits a crop window it is sent. camctl-record
 * --probe sends a few windows and writes what the driver kept as
 * crop-probe lines; a window sent again answers exactly that, and any
 * other is fitted as those answers show the driver does: each edge and
 * size rounded to a granularity, the size held between a minimum and a
 * maximum, then the window moved into the cropcap bounds as the kernel's
 * v4l2_rect_map_inside does. Without crop-probe lines a window is kept as
 * it is sent.
 */
#include "camsim.h"

#include <string.h>

/* Granularities tried, in powers of two: 1 to this. */
#define MAX_GRANULARITY 64

/* One number of a window: an edge, or a size. */
enum field {
	LEFT,
	TOP,
	WIDTH,
	HEIGHT,
	FIELDS
};

/* value rounded to a multiple of granularity after adding offset. */
struct rounding {
	int64_t granularity;
	int64_t offset;
};

static int64_t get(const struct fix_window *r, enum field f)
{
	switch (f) {
	case LEFT:
		return r->left;
	case TOP:
		return r->top;
	case WIDTH:
		return r->width;
	default:
		return r->height;
	}
}

static int64_t round_value(int64_t value, const struct rounding *r)
{
	int64_t v = value + r->offset, q = v / r->granularity;

	if (v % r->granularity < 0)
		q--; /* towards minus infinity for negative edges */
	return q * r->granularity;
}

static int64_t clamp(int64_t v, int64_t low, int64_t high)
{
	if (v < low)
		v = low;
	return v > high ? high : v; /* as map_inside, the far edge wins */
}

/* A size as the driver fits it: rounded, held in [low, high], bounds. */
static int64_t fit_size(int64_t sent, const struct rounding *r, int64_t low,
			int64_t high, int64_t bound)
{
	int64_t v = round_value(sent, r);

	if (v < low)
		v = low;
	if (v > high)
		v = high;
	return v > bound ? bound : v;
}

/* The cropcap bounds of field f's axis, or none: the start and size. */
static void axis(enum field f, int64_t *start, int64_t *size)
{
	const struct fix_window *b = &sim_camera.crop_bounds;

	if (!sim_camera.has_cropcap) {
		*start = INT64_MIN / 4;
		*size = INT64_MAX / 2;
	} else if (f == LEFT || f == WIDTH) {
		*start = b->left;
		*size = b->width;
	} else {
		*start = b->top;
		*size = b->height;
	}
}

/*
 * Whether the rounding r, with the sizes between low and high, gives what
 * the driver kept for size field f in every probe it took.
 */
static int size_fits(enum field f, const struct rounding *r, int64_t low,
		     int64_t high)
{
	const struct sim_crop_probe *p;
	int64_t start, bound;
	int i;

	axis(f, &start, &bound);
	for (i = 0; i < sim_camera.n_crop_probes; i++) {
		p = &sim_camera.crop_probes[i];
		if (!p->error && fit_size(get(&p->sent, f), r, low, high,
					  bound) != get(&p->kept, f))
			return 0;
	}
	return 1;
}

/*
 * The limits a size field's probes call for with the rounding r: a size
 * the driver raised above the rounded one is its minimum, one it lowered
 * below it, other than to the bounds, its maximum.
 */
static void size_limits(enum field f, const struct rounding *r, int64_t *low,
			int64_t *high)
{
	const struct sim_crop_probe *p;
	int64_t start, bound, sent, kept;
	int i;

	axis(f, &start, &bound);
	*low = 0;
	*high = INT64_MAX;
	for (i = 0; i < sim_camera.n_crop_probes; i++) {
		p = &sim_camera.crop_probes[i];
		sent = round_value(get(&p->sent, f), r);
		kept = get(&p->kept, f);
		if (p->error)
			continue;
		if (kept > sent)
			*low = kept;
		else if (kept < sent && kept != bound)
			*high = kept;
	}
}

/* Whether the rounding r gives the edge field f the driver kept. */
static int edge_fits(enum field f, const struct rounding *r)
{
	const struct sim_crop_probe *p;
	int64_t start, size;
	int i;

	axis(f, &start, &size);
	for (i = 0; i < sim_camera.n_crop_probes; i++) {
		p = &sim_camera.crop_probes[i];
		if (!p->error &&
		    clamp(round_value(get(&p->sent, f), r), start,
			  start + size - get(&p->kept, (enum field)(f + 2))) !=
			    get(&p->kept, f))
			return 0;
	}
	return 1;
}

/*
 * The finest rounding, and for a size its limits, that give every probe's
 * answer; as sent when none does.
 */
static void fit_field(enum field f, struct rounding *r, int64_t *low,
		      int64_t *high)
{
	for (r->granularity = 1; r->granularity <= MAX_GRANULARITY;
	     r->granularity *= 2)
		for (r->offset = 0; r->offset < r->granularity; r->offset++) {
			if (f == LEFT || f == TOP) {
				if (edge_fits(f, r))
					return;
				continue;
			}
			size_limits(f, r, low, high);
			if (size_fits(f, r, *low, *high))
				return;
		}
	r->granularity = 1;
	r->offset = 0;
	*low = 0;
	*high = INT64_MAX;
}

/* A window no probe sent, fitted as the probes show. */
static void fit_window(struct fix_window *w)
{
	struct rounding r[FIELDS];
	int64_t low[FIELDS] = {0}, high[FIELDS] = {0}, start, size, v;
	int f;

	for (f = 0; f < FIELDS; f++)
		fit_field((enum field)f, &r[f], &low[f], &high[f]);
	axis(WIDTH, &start, &size);
	v = fit_size(w->width, &r[WIDTH], low[WIDTH], high[WIDTH], size);
	w->width = (uint32_t)clamp(v, 0, UINT32_MAX);
	w->left = (int32_t)clamp(round_value(w->left, &r[LEFT]), start,
				 start + size - w->width);
	axis(HEIGHT, &start, &size);
	v = fit_size(w->height, &r[HEIGHT], low[HEIGHT], high[HEIGHT], size);
	w->height = (uint32_t)clamp(v, 0, UINT32_MAX);
	w->top = (int32_t)clamp(round_value(w->top, &r[TOP]), start,
				start + size - w->height);
}

static int same_rect(const struct fix_window *a, const struct fix_window *b)
{
	return a->left == b->left && a->top == b->top && a->width == b->width &&
	       a->height == b->height;
}

int sim_fit_crop(struct fix_window *w)
{
	const struct sim_crop_probe *p;
	int i;

	if (!sim_camera.n_crop_probes)
		return 0;
	for (i = 0; i < sim_camera.n_crop_probes; i++) {
		p = &sim_camera.crop_probes[i];
		if (same_rect(&p->sent, w)) {
			if (!p->error)
				*w = p->kept;
			return p->error;
		}
	}
	fit_window(w);
	return 0;
}

/*
 * crop-probe LEFT TOP WIDTH HEIGHT, then the window the driver kept, or
 * the ERRNO it refused the window with.
 */
void sim_parse_crop_probe(struct sim_cursor *cur)
{
	struct sim_crop_probe *p;
	const char *field, *next;
	int i;

	if (!sim_camera.has_crop)
		sim_die(cur->file, cur->line,
			"crop-probe without a crop line above it");
	sim_need_room(cur, sim_camera.n_crop_probes, SIM_MAX_CROP_PROBES,
		      "crop-probe lines");
	p = &sim_camera.crop_probes[sim_camera.n_crop_probes];
	memset(p, 0, sizeof(*p));
	sim_field_window(cur, &p->sent);
	for (i = 0; i < sim_camera.n_crop_probes; i++)
		if (same_rect(&sim_camera.crop_probes[i].sent, &p->sent))
			sim_die(cur->file, cur->line,
				"a second crop-probe of the window %d %d %u "
				"%u",
				p->sent.left, p->sent.top, p->sent.width,
				p->sent.height);
	field = sim_need_field(cur, "ERRNO or LEFT");
	next = sim_next_field(cur);
	if (next) {
		p->kept.left = (int32_t)sim_parse_u32(cur, field, "LEFT");
		p->kept.top = (int32_t)sim_parse_u32(cur, next, "TOP");
		p->kept.width = sim_field_u32(cur, "WIDTH");
		p->kept.height = sim_field_u32(cur, "HEIGHT");
	} else {
		p->error = fix_errno_parse(field);
		if (!p->error)
			sim_die(cur->file, cur->line, "unknown errno '%s'",
				field);
	}
	sim_expect_end(cur);
	sim_camera.n_crop_probes++;
}
