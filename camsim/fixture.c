// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Reads a fixture file into the simulated camera (camctl-fixture(5)): its
 * lines, and the checks of what they describe once all are read.
 */
#include "camsim.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <linux/videodev2.h>

struct sim_camera sim_camera;

/*
 * The name of each quirk, keyed by its bit number in enum sim_quirk_bit, so
 * that the names cannot fall out of the bits' order.
 */
static const char *const quirk_names[QUIRK_BITS] = {
	[QUIRK_BIT_FULL_NAMES] = "full-names",
	[QUIRK_BIT_READABLE_BUTTONS] = "readable-buttons",
	[QUIRK_BIT_INT_PAYLOADS] = "int-payloads",
	[QUIRK_BIT_LITERAL_IDS] = "literal-ids",
	[QUIRK_BIT_UNSIGNED_MENUS] = "unsigned-menus",
	[QUIRK_BIT_UNCHECKED_RANGES] = "unchecked-ranges",
};

/* NAME is the rest of the line, with \xNN, \\ and \s decoded. */
static void parse_name(struct sim_cursor *cur, unsigned char *name)
{
	switch (fix_unescape_name(cur->p, name)) {
	case NAME_BAD_ESCAPE:
		sim_die(cur->file, cur->line,
			"bad escape in NAME (use \\xNN, \\\\ "
			"or \\s)");
	case NAME_TOO_LONG:
		sim_die(cur->file, cur->line, "NAME longer than %d bytes",
			SIM_NAME_SIZE);
	case NAME_OK:
		break;
	}
	cur->p += strlen(cur->p);
}

static void parse_crop(struct sim_cursor *cur)
{
	if (sim_camera.has_crop)
		sim_die(cur->file, cur->line, "second crop line");
	sim_field_window(cur, &sim_camera.crop);
	sim_expect_end(cur);
	sim_camera.has_crop = 1;
}

/*
 * cropcap: the bounds, then the default window, then the pixel aspect if
 * it is not 1/1 (a TV input's is not).
 */
static void parse_cropcap(struct sim_cursor *cur)
{
	const char *field;

	if (sim_camera.has_cropcap)
		sim_die(cur->file, cur->line, "second cropcap line");
	sim_field_window(cur, &sim_camera.crop_bounds);
	sim_field_window(cur, &sim_camera.crop_default);
	sim_camera.aspect.numerator = 1;
	sim_camera.aspect.denominator = 1;
	field = sim_next_field(cur);
	if (field) {
		sim_camera.aspect.numerator =
			sim_parse_u32(cur, field, "NUMERATOR");
		sim_camera.aspect.denominator =
			sim_field_u32(cur, "DENOMINATOR");
	}
	sim_expect_end(cur);
	sim_camera.has_cropcap = 1;
}

/* version N: the format the file is written in; only the first item. */
static void parse_version(struct sim_cursor *cur, int first)
{
	if (!first)
		sim_die(cur->file, cur->line,
			"the version line must come before every other line "
			"but comments");
	sim_check_version(cur, "fixture format", FIX_FIXTURE_VERSION);
}

static void parse_control(struct sim_cursor *cur)
{
	struct sim_control *c;

	sim_need_room(cur, sim_camera.n_controls, SIM_MAX_CONTROLS, "controls");
	c = &sim_camera.controls[sim_camera.n_controls];
	c->id = sim_field_u32(cur, "ID");
	if (sim_find_control(c->id))
		sim_die(cur->file, cur->line, "control 0x%08x defined twice",
			c->id);
	c->type = sim_field_u32(cur, "TYPE");
	sim_parse_numbers(cur, c);
	c->flags = sim_field_u32(cur, "FLAGS");
	parse_name(cur, c->name);
	c->line = cur->line;
	sim_camera.n_controls++;
}

static void parse_menu(struct sim_cursor *cur)
{
	struct sim_menu *m;

	sim_need_room(cur, sim_camera.n_menus, SIM_MAX_MENUS, "menu items");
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
	int error = fix_errno_parse(field);

	if (!error)
		sim_die(cur->file, cur->line, "unknown errno '%s'", field);
	return error;
}

static void parse_fault(struct sim_cursor *cur)
{
	struct sim_fault *f;
	const char *field;

	sim_need_room(cur, sim_camera.n_faults, SIM_MAX_FAULTS, "fail lines");
	f = &sim_camera.faults[sim_camera.n_faults];
	field = sim_need_field(cur, "REQUEST");
	f->request = fix_request_parse(field);
	if (f->request == REQ_COUNT)
		sim_die(cur->file, cur->line, "unknown request '%s'", field);
	f->error = need_errno(cur);
	field = sim_next_field(cur);
	if (field) {
		if (f->request != REQ_QUERYCTRL && f->request != REQ_G_CTRL &&
		    f->request != REQ_S_CTRL && f->request != REQ_QUERYMENU &&
		    f->request != REQ_QUERY_EXT_CTRL)
			sim_die(cur->file, cur->line, "%s takes no ID",
				fix_request_name(f->request));
		f->id = sim_parse_u32(cur, field, "ID");
		f->has_id = 1;
		field = sim_next_field(cur);
	}
	if (field) {
		if (f->request != REQ_QUERYMENU)
			sim_die(cur->file, cur->line, "%s takes no INDEX",
				fix_request_name(f->request));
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

	sim_need_room(cur, sim_camera.n_aliases, SIM_MAX_ALIASES,
		      "alias lines");
	a = &sim_camera.aliases[sim_camera.n_aliases];
	a->id = sim_field_u32(cur, "ID");
	a->control = sim_field_u32(cur, "CONTROL");
	sim_expect_end(cur);
	a->line = cur->line;
	sim_camera.n_aliases++;
}

/*
 * The control ID that a line about it names, defined on a line above; the
 * message says what the line is (WHAT) otherwise.
 */
struct sim_control *sim_defined_control(struct sim_cursor *cur, uint32_t id,
					const char *what)
{
	struct sim_control *c = sim_find_control(id);

	if (!c)
		sim_die(cur->file, cur->line,
			"%s control 0x%08x, which no line above defines", what,
			id);
	return c;
}

/* menu-any ID NAME: the control must come first, once per control. */
static void parse_menu_any(struct sim_cursor *cur)
{
	uint32_t id = sim_field_u32(cur, "ID");
	struct sim_control *c = sim_defined_control(cur, id, "menu-any for");

	if (c->has_any_item)
		sim_die(cur->file, cur->line, "second menu-any for 0x%08x", id);
	parse_name(cur, c->any_item);
	c->has_any_item = 1;
}

/* quirk NAME: one answer of a driver the framework does not give. */
static void parse_quirk(struct sim_cursor *cur)
{
	const char *name = sim_need_field(cur, "NAME");
	int q;

	for (q = 0; q < QUIRK_BITS; q++)
		if (quirk_names[q] && strcmp(name, quirk_names[q]) == 0)
			break;
	if (q == QUIRK_BITS)
		sim_die(cur->file, cur->line, "unknown quirk '%s'", name);
	sim_expect_end(cur);
	sim_camera.quirks |= 1u << q;
}

/* A menu item of a menu, within its range: the only ones a driver has. */
static void check_item(const char *path, const struct sim_menu *m)
{
	const struct sim_control *c = sim_find_control(m->id);
	int in_range;

	if (c->type != V4L2_CTRL_TYPE_MENU &&
	    c->type != V4L2_CTRL_TYPE_INTEGER_MENU)
		sim_die(path, m->line,
			"menu item for control 0x%08x, which is not a menu",
			m->id);
	if (sim_camera.quirks & QUIRK_UNSIGNED_MENUS)
		in_range = m->index >= (uint32_t)c->minimum &&
			   m->index <= (uint32_t)c->maximum;
	else
		in_range = (int64_t)m->index >= c->minimum &&
			   (int64_t)m->index <= c->maximum;
	if (!in_range)
		sim_die(path, m->line,
			"menu item %u of control 0x%08x is outside its MIN "
			"%lld to MAX %lld",
			m->index, m->id, (long long)c->minimum,
			(long long)c->maximum);
}

/*
 * Each control as a driver on the control framework can register it, with
 * a value the framework can hold; the quirk lines may come after it.
 */
static void check_records(const char *path)
{
	const struct sim_control *c;
	const char *error;
	char buf[160];
	int i;

	if (sim_camera.quirks & QUIRK_UNCHECKED_RANGES)
		return;
	for (i = 0; i < sim_camera.n_controls; i++) {
		c = &sim_camera.controls[i];
		error = sim_record_error(c, buf, sizeof(buf));
		if (error)
			sim_die(path, c->line,
				"control 0x%08x: %s: the kernel's control "
				"framework refuses such a control",
				c->id, error);
		error = sim_value_error(c, c->value, buf, sizeof(buf));
		if (error)
			sim_die(path, c->line,
				"control 0x%08x: %s, which the control "
				"framework never keeps",
				c->id, error);
	}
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

	sim_sort_menus();
	for (i = 1; i < sim_camera.n_menus; i++) {
		m = &sim_camera.menus[i];
		if (m[-1].id == m->id && m[-1].index == m->index)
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
		if (!(sim_camera.quirks & QUIRK_UNCHECKED_RANGES))
			check_item(path, m);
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

/* What a file says it is, on a line of its own at its top. */
enum declaration {
	UNDECLARED,
	RECORDED,
	HAND_WRITTEN
};

#define DECLARE_HINT                                                           \
	"a recording has 'recorded' after its version line, a file written "   \
	"by hand 'hand-written'"

/*
 * recorded or hand-written: an item before it is refused as undeclared, so
 * only a version line comes first. A hand-written file may end without a
 * line end.
 */
static enum declaration parse_declaration(struct sim_cursor *cur,
					  enum fix_keyword keyword,
					  enum declaration declared)
{
	sim_expect_end(cur);
	if (declared != UNDECLARED)
		sim_die(cur->file, cur->line,
			"a second 'recorded' or 'hand-written' line");
	if (keyword == KW_RECORDED)
		return RECORDED;
	cur->hand_written = 1;
	return HAND_WRITTEN;
}

/* The end of a file that never said what it is: what it lacks. */
static void refuse_undeclared(const char *name, int lines, int items)
{
	if (lines == 0)
		sim_die(name, 0,
			"the file is empty, not a recording (camctl-record "
			"starts one with a version and a 'recorded' line)");
	if (items == 0)
		sim_die(name, 0,
			"the file has only comments and blank "
			"lines: " DECLARE_HINT);
	sim_die(name, 0, "the file has only a version line: " DECLARE_HINT);
}

/* An item of the camera: any keyword but those of the file's frame. */
static void parse_item(struct sim_cursor *cur, enum fix_keyword kw,
		       const char *word)
{
	switch (kw) {
	case KW_CROP:
		parse_crop(cur);
		break;
	case KW_CROPCAP:
		parse_cropcap(cur);
		break;
	case KW_CROP_PROBE:
		sim_parse_crop_probe(cur);
		break;
	case KW_CONTROL:
		parse_control(cur);
		break;
	case KW_MENU:
		parse_menu(cur);
		break;
	case KW_FAIL:
		parse_fault(cur);
		break;
	case KW_FAIL_NTH:
		parse_fail_nth(cur);
		break;
	case KW_ALIAS:
		parse_alias(cur);
		break;
	case KW_MENU_ANY:
		parse_menu_any(cur);
		break;
	case KW_QUIRK:
		parse_quirk(cur);
		break;
	case KW_ARRAY:
		sim_parse_array(cur);
		break;
	case KW_PAYLOAD:
		sim_parse_payload(cur);
		break;
	case KW_AUTO_CLUSTER:
		sim_parse_auto_cluster(cur);
		break;
	default: /* a state file's value line too */
		sim_die(cur->file, cur->line, "unknown keyword '%s'", word);
	}
}

/*
 * Reads the fixture from STREAM, named NAME in messages. A file says what
 * it is at its top: a recording, which closes with an end line so that one
 * cut short at the end of a line is refused too, or a file written by hand.
 * An empty file, as a failed copy leaves, is no camera.
 */
void sim_read_fixture(FILE *stream, const char *name)
{
	char buf[SIM_MAX_LINE];
	struct sim_cursor cur = {NULL, name, 0, 0};
	const char *keyword;
	enum fix_keyword kw;
	enum declaration declared = UNDECLARED;
	int first = 1, items = 0, ended = 0;

	while (sim_read_line(stream, buf, &cur)) {
		keyword = sim_next_field(&cur);
		if (!keyword || keyword[0] == '#')
			continue;
		items++;
		if (ended)
			sim_die(name, cur.line, "'%s' after the end line",
				keyword);
		kw = fix_keyword(keyword);
		if (kw == KW_VERSION) {
			parse_version(&cur, first);
			first = 0;
			continue;
		}
		if (kw == KW_RECORDED || kw == KW_HAND_WRITTEN) {
			declared = parse_declaration(&cur, kw, declared);
			first = 0;
			continue;
		}
		first = 0;
		if (declared == UNDECLARED)
			sim_die(name, cur.line,
				"'%s' before the file says what it "
				"is: " DECLARE_HINT,
				keyword);
		if (kw == KW_END) {
			sim_expect_end(&cur);
			ended = 1;
		} else {
			parse_item(&cur, kw, keyword);
		}
	}
	if (declared == UNDECLARED)
		refuse_undeclared(name, cur.line, items);
	if (declared == RECORDED && !ended)
		sim_die(name, 0,
			"the recording is cut short: its end line is missing");
	check_menus(name);
	check_records(name);
	sim_check_clusters(name);
	sim_index_private(name);
}

/* NAME is the file as the user gave it, for messages; PATH opens it. */
void sim_load_fixture_named(const char *path, const char *name)
{
	FILE *stream = fopen(path, "r");
	struct stat st;

	if (!stream)
		sim_die(name, 0, "cannot open: %s", strerror(errno));
	if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode))
		sim_die(name, 0, "a directory, not a fixture file");
	sim_read_fixture(stream, name);
	fclose(stream);
}

void sim_load_fixture(const char *path)
{
	sim_load_fixture_named(path, path);
}
