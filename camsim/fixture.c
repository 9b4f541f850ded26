// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/* Reads a fixture file into the simulated camera (camctl-fixture(5)). */
#include "camsim.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <linux/videodev2.h>

struct sim_camera sim_camera;

static const char *const quirk_names[] = {
	"full-names",  "readable-buttons", "int-payloads",
	"literal-ids", "unsigned-menus",
};

static const char *const request_names[REQ_COUNT] = {
	[REQ_OPEN] = "open",
	[REQ_G_CROP] = "VIDIOC_G_CROP",
	[REQ_S_CROP] = "VIDIOC_S_CROP",
	[REQ_QUERYCTRL] = "VIDIOC_QUERYCTRL",
	[REQ_G_CTRL] = "VIDIOC_G_CTRL",
	[REQ_S_CTRL] = "VIDIOC_S_CTRL",
	[REQ_QUERYMENU] = "VIDIOC_QUERYMENU",
	[REQ_QUERY_EXT_CTRL] = "VIDIOC_QUERY_EXT_CTRL",
	[REQ_QUERYCAP] = "VIDIOC_QUERYCAP",
	[REQ_CROPCAP] = "VIDIOC_CROPCAP",
};

struct sim_control *sim_find_control(uint32_t id)
{
	int i;

	for (i = 0; i < sim_camera.n_controls; i++)
		if (sim_camera.controls[i].id == id)
			return &sim_camera.controls[i];
	return NULL;
}

/* Menu items in (id, index) order, as sort_menus leaves them. */
static int menu_order(const void *a, const void *b)
{
	const struct sim_menu *x = a, *y = b;

	if (x->id != y->id)
		return x->id < y->id ? -1 : 1;
	if (x->index != y->index)
		return x->index < y->index ? -1 : 1;
	return 0;
}

struct sim_menu *sim_find_menu(uint32_t id, uint32_t index)
{
	struct sim_menu key;

	key.id = id;
	key.index = index;
	return bsearch(&key, sim_camera.menus, (size_t)sim_camera.n_menus,
		       sizeof(key), menu_order);
}

/*
 * The kernel's is_ptr: a string, a compound control, or an array, which a
 * fixture marks with V4L2_CTRL_FLAG_HAS_PAYLOAD as the driver reports it.
 */
int sim_has_payload(const struct sim_control *c)
{
	return (c->flags & V4L2_CTRL_FLAG_HAS_PAYLOAD) ||
	       c->type == V4L2_CTRL_TYPE_STRING ||
	       c->type >= V4L2_CTRL_COMPOUND_TYPES;
}

/*
 * What VIDIOC_G_CTRL and VIDIOC_S_CTRL can work on: no payload and not 64
 * bits (the kernel's is_int).
 */
int sim_is_int(const struct sim_control *c)
{
	if (sim_camera.quirks & QUIRK_INT_PAYLOADS)
		return 1;
	return !sim_has_payload(c) && c->type != V4L2_CTRL_TYPE_INTEGER64;
}

/*
 * The flags a driver reports: user_flags marks a payload, v4l2_ctrl_new
 * makes a button write-only and v4l2_ctrl_fill a class control read- and
 * write-only.
 */
uint32_t sim_user_flags(const struct sim_control *c)
{
	uint32_t flags = c->flags;

	if (!(sim_camera.quirks & QUIRK_INT_PAYLOADS) && sim_has_payload(c))
		flags |= V4L2_CTRL_FLAG_HAS_PAYLOAD;
	if (sim_camera.quirks & QUIRK_READABLE_BUTTONS)
		return flags;
	if (c->type == V4L2_CTRL_TYPE_BUTTON)
		flags |= V4L2_CTRL_FLAG_WRITE_ONLY |
			 V4L2_CTRL_FLAG_EXECUTE_ON_WRITE;
	else if (c->type == V4L2_CTRL_TYPE_CTRL_CLASS)
		flags |= V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
	return flags;
}

/* A driver-private control of the user class (V4L2_CTRL_DRIVER_PRIV). */
static int is_private(const struct sim_control *c)
{
	return V4L2_CTRL_ID2WHICH(c->id) == V4L2_CTRL_CLASS_USER &&
	       V4L2_CTRL_DRIVER_PRIV(c->id) && sim_is_int(c);
}

/* An id from V4L2_CID_PRIVATE_BASE up, its flag bits dropped. */
static int in_private_range(uint32_t id)
{
	return !(sim_camera.quirks & QUIRK_LITERAL_IDS) &&
	       (id & V4L2_CTRL_ID_MASK) >= V4L2_CID_PRIVATE_BASE;
}

/*
 * The control an id reaches, as the framework's find_ref finds it: the
 * flag bits are dropped, and an id from V4L2_CID_PRIVATE_BASE up is the
 * n-th private control in id order.
 */
struct sim_control *sim_lookup(uint32_t id)
{
	uint32_t n;

	if (sim_camera.quirks & QUIRK_LITERAL_IDS)
		return sim_find_control(id);
	if (!in_private_range(id))
		return sim_find_control(id & V4L2_CTRL_ID_MASK);
	n = (id & V4L2_CTRL_ID_MASK) - V4L2_CID_PRIVATE_BASE;
	if (n >= (uint32_t)sim_camera.n_private)
		return NULL;
	return &sim_camera.controls[sim_camera.private_controls[n]];
}

/*
 * The control whose record a query for id gets, its own or an alias's, and
 * the id the record carries: the control's, except that an id of the
 * private range keeps the id asked for (without its flag bits).
 */
const struct sim_control *sim_query_answer(uint32_t id, uint32_t *answer_id)
{
	const struct sim_control *c = sim_lookup(id);
	int i;

	if (c) {
		*answer_id =
			in_private_range(id) ? id & V4L2_CTRL_ID_MASK : c->id;
		return c;
	}
	for (i = 0; !c && i < sim_camera.n_aliases; i++)
		if (sim_camera.aliases[i].id == id)
			c = sim_find_control(sim_camera.aliases[i].control);
	if (c)
		*answer_id = c->id;
	return c;
}

/* Called once for each open of the node and each request on it. */
void sim_count_request(void)
{
	sim_camera.requests_seen++;
}

/* fail-nth decides first, then the first fault line that matches. */
int sim_fault_error(enum sim_request request, uint32_t id, uint32_t index)
{
	const struct sim_fault *f;
	int i;

	if (sim_camera.fail_nth &&
	    sim_camera.requests_seen == sim_camera.fail_nth)
		return sim_camera.fail_nth_error;
	for (i = 0; i < sim_camera.n_faults; i++) {
		f = &sim_camera.faults[i];
		if (f->request == request && (!f->has_id || f->id == id) &&
		    (!f->has_index || f->index == index))
			return f->error;
	}
	return 0;
}

static int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* NAME is the rest of the line, with \xNN, \\ and \s decoded. */
static void parse_name(struct sim_cursor *cur, unsigned char *name)
{
	const char *p = cur->p;
	size_t len = 0;
	int hi, lo;
	unsigned char byte;

	memset(name, 0, SIM_NAME_SIZE);
	while (*p) {
		byte = (unsigned char)*p++;
		if (byte == '\\') {
			if (*p == '\\') {
				p++;
			} else if (*p == 's') {
				byte = ' ';
				p++;
			} else if (*p == 'x' && (hi = hex_digit(p[1])) >= 0 &&
				   (lo = hex_digit(p[2])) >= 0) {
				byte = (unsigned char)(hi << 4 | lo);
				p += 3;
			} else {
				sim_die(cur->file, cur->line,
					"bad escape in NAME (use \\xNN, \\\\ "
					"or \\s)");
			}
		}
		if (len == SIM_NAME_SIZE)
			sim_die(cur->file, cur->line,
				"NAME longer than %d bytes", SIM_NAME_SIZE);
		name[len++] = byte;
	}
	cur->p += strlen(cur->p);
}

static void parse_crop(struct sim_cursor *cur)
{
	if (sim_camera.has_crop)
		sim_die(cur->file, cur->line, "second crop line");
	sim_camera.crop_left = (int32_t)sim_field_u32(cur, "LEFT");
	sim_camera.crop_top = (int32_t)sim_field_u32(cur, "TOP");
	sim_camera.crop_width = sim_field_u32(cur, "WIDTH");
	sim_camera.crop_height = sim_field_u32(cur, "HEIGHT");
	sim_expect_end(cur);
	sim_camera.has_crop = 1;
}

static void parse_rect(struct sim_cursor *cur, struct sim_rect *r)
{
	r->left = (int32_t)sim_field_u32(cur, "LEFT");
	r->top = (int32_t)sim_field_u32(cur, "TOP");
	r->width = sim_field_u32(cur, "WIDTH");
	r->height = sim_field_u32(cur, "HEIGHT");
}

/* cropcap: the bounds, then the default window. */
static void parse_cropcap(struct sim_cursor *cur)
{
	if (sim_camera.has_cropcap)
		sim_die(cur->file, cur->line, "second cropcap line");
	parse_rect(cur, &sim_camera.crop_bounds);
	parse_rect(cur, &sim_camera.crop_default);
	sim_expect_end(cur);
	sim_camera.has_cropcap = 1;
}

/* version N: the format the file is written in; only the first item. */
static void parse_version(struct sim_cursor *cur, int first)
{
	uint32_t version = sim_field_u32(cur, "VERSION");

	sim_expect_end(cur);
	if (!first)
		sim_die(cur->file, cur->line,
			"the version line must come before every other line "
			"but comments");
	if (version != SIM_FIXTURE_VERSION)
		sim_die(cur->file, cur->line,
			"fixture format version %u is not known: this camsim "
			"reads version %d",
			version, SIM_FIXTURE_VERSION);
}

static void parse_control(struct sim_cursor *cur)
{
	struct sim_control *c;

	if (sim_camera.n_controls == SIM_MAX_CONTROLS)
		sim_die(cur->file, cur->line, "more than %d controls",
			SIM_MAX_CONTROLS);
	c = &sim_camera.controls[sim_camera.n_controls];
	c->id = sim_field_u32(cur, "ID");
	if (sim_find_control(c->id))
		sim_die(cur->file, cur->line, "control 0x%08x defined twice",
			c->id);
	c->type = sim_field_u32(cur, "TYPE");
	sim_parse_numbers(cur, c);
	c->flags = sim_field_u32(cur, "FLAGS");
	parse_name(cur, c->name);
	sim_camera.n_controls++;
}

static void parse_menu(struct sim_cursor *cur)
{
	struct sim_menu *m;

	if (sim_camera.n_menus == SIM_MAX_MENUS)
		sim_die(cur->file, cur->line, "more than %d menu items",
			SIM_MAX_MENUS);
	m = &sim_camera.menus[sim_camera.n_menus];
	m->id = sim_field_u32(cur, "ID");
	m->index = sim_field_u32(cur, "INDEX");
	parse_name(cur, m->name);
	m->line = cur->line;
	sim_camera.n_menus++;
}

/* The ERRNO field of a fail line: a name or a number, never 0. */
static int need_errno(struct sim_cursor *cur)
{
	const char *field = sim_need_field(cur, "ERRNO");
	int error = sim_errno_parse(field);

	if (!error)
		sim_die(cur->file, cur->line, "unknown errno '%s'", field);
	return error;
}

static void parse_fault(struct sim_cursor *cur)
{
	struct sim_fault *f;
	const char *field;
	int r;

	if (sim_camera.n_faults == SIM_MAX_FAULTS)
		sim_die(cur->file, cur->line, "more than %d fail lines",
			SIM_MAX_FAULTS);
	f = &sim_camera.faults[sim_camera.n_faults];
	field = sim_need_field(cur, "REQUEST");
	for (r = 0; r < REQ_COUNT; r++)
		if (strcmp(field, request_names[r]) == 0)
			break;
	if (r == REQ_COUNT)
		sim_die(cur->file, cur->line, "unknown request '%s'", field);
	f->request = (enum sim_request)r;
	f->error = need_errno(cur);
	field = sim_next_field(cur);
	if (field) {
		if (f->request != REQ_QUERYCTRL && f->request != REQ_G_CTRL &&
		    f->request != REQ_S_CTRL && f->request != REQ_QUERYMENU &&
		    f->request != REQ_QUERY_EXT_CTRL)
			sim_die(cur->file, cur->line, "%s takes no ID",
				request_names[r]);
		f->id = sim_parse_u32(cur, field, "ID");
		f->has_id = 1;
		field = sim_next_field(cur);
	}
	if (field) {
		if (f->request != REQ_QUERYMENU)
			sim_die(cur->file, cur->line, "%s takes no INDEX",
				request_names[r]);
		f->index = sim_parse_u32(cur, field, "INDEX");
		f->has_index = 1;
	}
	sim_expect_end(cur);
	sim_camera.n_faults++;
}

/* fail-nth N ERRNO: the Nth request of the run fails, whatever it is. */
static void parse_fail_nth(struct sim_cursor *cur)
{
	if (sim_camera.fail_nth)
		sim_die(cur->file, cur->line, "second fail-nth line");
	sim_camera.fail_nth = sim_field_u32(cur, "N");
	if (!sim_camera.fail_nth)
		sim_die(cur->file, cur->line, "fail-nth counts from 1");
	sim_camera.fail_nth_error = need_errno(cur);
	sim_expect_end(cur);
}

/* alias ID CONTROL: a query for ID answers with CONTROL's record. */
static void parse_alias(struct sim_cursor *cur)
{
	struct sim_alias *a;

	if (sim_camera.n_aliases == SIM_MAX_ALIASES)
		sim_die(cur->file, cur->line, "more than %d alias lines",
			SIM_MAX_ALIASES);
	a = &sim_camera.aliases[sim_camera.n_aliases];
	a->id = sim_field_u32(cur, "ID");
	a->control = sim_field_u32(cur, "CONTROL");
	sim_expect_end(cur);
	a->line = cur->line;
	sim_camera.n_aliases++;
}

/* menu-any ID NAME: the control must come first, once per control. */
static void parse_menu_any(struct sim_cursor *cur)
{
	uint32_t id = sim_field_u32(cur, "ID");
	struct sim_control *c = sim_find_control(id);

	if (!c)
		sim_die(cur->file, cur->line,
			"menu-any for control 0x%08x, which no line above "
			"defines",
			id);
	if (c->has_any_item)
		sim_die(cur->file, cur->line, "second menu-any for 0x%08x", id);
	parse_name(cur, c->any_item);
	c->has_any_item = 1;
}

/* quirk NAME: one answer of a driver the framework does not give. */
static void parse_quirk(struct sim_cursor *cur)
{
	const char *name = sim_need_field(cur, "NAME");
	size_t q;

	for (q = 0; q < sizeof(quirk_names) / sizeof(quirk_names[0]); q++)
		if (strcmp(name, quirk_names[q]) == 0)
			break;
	if (q == sizeof(quirk_names) / sizeof(quirk_names[0]))
		sim_die(cur->file, cur->line, "unknown quirk '%s'", name);
	sim_expect_end(cur);
	sim_camera.quirks |= 1u << q;
}

/*
 * The framework keeps its controls sorted by id; V4L2_CID_PRIVATE_BASE + n
 * counts the private ones in that order. No framework driver has a control
 * at an id from V4L2_CID_PRIVATE_BASE up: one there could never be reached.
 */
static void sort_private(const char *path)
{
	const struct sim_control *c = sim_camera.controls;
	int i, k, n = 0;

	for (i = 0; i < sim_camera.n_controls; i++) {
		if (!(sim_camera.quirks & QUIRK_LITERAL_IDS) &&
		    c[i].id >= V4L2_CID_PRIVATE_BASE)
			sim_die(path, 0,
				"control 0x%08x is at a private id, which "
				"only 'quirk literal-ids' answers",
				c[i].id);
		if (!is_private(&c[i]))
			continue;
		for (k = n; k > 0 &&
			    c[sim_camera.private_controls[k - 1]].id > c[i].id;
		     k--)
			sim_camera.private_controls[k] =
				sim_camera.private_controls[k - 1];
		sim_camera.private_controls[k] = i;
		n++;
	}
	sim_camera.n_private = n;
}

/*
 * Menu items and aliases may come before their control; check them once
 * all is read. The items are sorted for the lookups, which finds an item
 * given twice: the later line is the one reported.
 */
static void check_menus(const char *path)
{
	const struct sim_menu *m;
	const struct sim_alias *a;
	int i;

	qsort(sim_camera.menus, (size_t)sim_camera.n_menus,
	      sizeof(sim_camera.menus[0]), menu_order);
	for (i = 1; i < sim_camera.n_menus; i++) {
		m = &sim_camera.menus[i];
		if (menu_order(m - 1, m) == 0)
			sim_die(path,
				m->line > m[-1].line ? m->line : m[-1].line,
				"menu item 0x%08x index %u defined twice",
				m->id, m->index);
	}
	for (i = 0; i < sim_camera.n_menus; i++) {
		m = &sim_camera.menus[i];
		if (!sim_find_control(m->id))
			sim_die(path, m->line,
				"menu item for control 0x%08x, which the "
				"fixture does not define",
				m->id);
	}
	for (i = 0; i < sim_camera.n_aliases; i++) {
		a = &sim_camera.aliases[i];
		if (sim_find_control(a->id))
			sim_die(path, a->line,
				"alias 0x%08x is a control of its own", a->id);
		if (!sim_find_control(a->control))
			sim_die(path, a->line,
				"alias for control 0x%08x, which the fixture "
				"does not define",
				a->control);
	}
}

/*
 * Reads the fixture from STREAM, named NAME in messages. A recording says
 * so at its top and closes with an end line, so that one cut short at the
 * end of a line is refused too.
 */
void sim_read_fixture(FILE *stream, const char *name)
{
	char buf[SIM_MAX_LINE];
	struct sim_cursor cur = {NULL, name, 0};
	const char *keyword;
	int first = 1, recorded = 0, ended = 0;

	while (sim_read_line(stream, buf, &cur)) {
		keyword = sim_next_field(&cur);
		if (!keyword || keyword[0] == '#')
			continue;
		if (ended)
			sim_die(name, cur.line, "'%s' after the end line",
				keyword);
		if (strcmp(keyword, "recorded") == 0 ||
		    strcmp(keyword, "end") == 0) {
			sim_expect_end(&cur);
			recorded |= keyword[0] == 'r';
			ended = keyword[0] == 'e';
		} else if (strcmp(keyword, "version") == 0)
			parse_version(&cur, first);
		else if (strcmp(keyword, "crop") == 0)
			parse_crop(&cur);
		else if (strcmp(keyword, "cropcap") == 0)
			parse_cropcap(&cur);
		else if (strcmp(keyword, "crop-probe") == 0)
			sim_parse_crop_probe(&cur);
		else if (strcmp(keyword, "control") == 0)
			parse_control(&cur);
		else if (strcmp(keyword, "menu") == 0)
			parse_menu(&cur);
		else if (strcmp(keyword, "fail") == 0)
			parse_fault(&cur);
		else if (strcmp(keyword, "fail-nth") == 0)
			parse_fail_nth(&cur);
		else if (strcmp(keyword, "alias") == 0)
			parse_alias(&cur);
		else if (strcmp(keyword, "menu-any") == 0)
			parse_menu_any(&cur);
		else if (strcmp(keyword, "quirk") == 0)
			parse_quirk(&cur);
		else
			sim_die(name, cur.line, "unknown keyword '%s'",
				keyword);
		first = 0;
	}
	if (recorded && !ended)
		sim_die(name, 0,
			"the recording is cut short: its end line is missing");
	check_menus(name);
	sort_private(name);
}

void sim_load_fixture(const char *path)
{
	FILE *stream = fopen(path, "r");

	if (!stream)
		sim_die(path, 0, "cannot open: %s", strerror(errno));
	sim_read_fixture(stream, path);
	fclose(stream);
}
