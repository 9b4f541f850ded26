// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * camctl-record: writes what the driver behind a V4L2 node answers as a
 * fixture (camctl-fixture(5)) on standard output, so that scripts written
 * for the board can run against the same camera on a PC (camctl-sim(1)).
 *
 * Every control the driver has is written at its own id, found with
 * V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND, with the record
 * VIDIOC_QUERYCTRL gives for that id and the value VIDIOC_G_CTRL reads (a
 * 64-bit control's range and value from VIDIOC_QUERY_EXT_CTRL and
 * VIDIOC_G_EXT_CTRLS, which hold 64 bits); the items of menus are those
 * VIDIOC_QUERYMENU answers. What the framework
 * derives is left for the simulated camera to derive: nothing is written
 * for the old private ids V4L2_CID_PRIVATE_BASE + n, nor the flags of
 * buttons and class controls. A sub-device's node, a sensor's behind a
 * media controller, refuses VIDIOC_QUERYCAP: the fixture says so, and the
 * rest is recorded as for any node.
 *
 * Without --probe the camera is never written to: the node is opened
 * read-only, which V4L2 allows for every query, and only queries and reads
 * are sent. --probe sends crop windows and each value of an auto control,
 * and puts back the window and values it found.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include "format.h"

/* The simulated camera holds at most this many menu items in all. */
#define MAX_ITEMS 32768

static const char *node = "/dev/video2";
static int fd;
static long items_left = MAX_ITEMS;
static int incomplete;
static int node_given;
/* --probe: crop windows and auto controls' values are sent to learn how
 * the driver fits the windows and which controls each auto one rules. */
static int probe;
/* The item being written: the longest, a 64-bit control with a name of 32
 * escaped bytes, takes under 280. */
static char line_buf[512];
static struct fix_text line = {line_buf, sizeof(line_buf), 0};

/* One query on the node. To the kernel the code is 32 bits; glibc declares
 * ioctl's request unsigned long and musl int, and the conversion to either
 * keeps those bits. */
static int query(unsigned long code, void *record)
{
	return ioctl(fd, code, record);
}

/* The request or file that failed, with the C library's text; 1. */
static int fail(const char *what)
{
	fprintf(stderr, "camctl-record: %s: %s\n", what, strerror(errno));
	return 1;
}

/* Text of the driver's in a comment line: what could end the line or
 * confuse a terminal is shown as '?'. */
static void put_text(const unsigned char *text, size_t size)
{
	size_t i;

	for (i = 0; i < size && text[i]; i++)
		putchar(text[i] < 0x20 || text[i] >= 0x7f ? '?' : text[i]);
}

/* The item made in line, written out. */
static void put_line(void)
{
	fwrite(line.buf, 1, line.len, stdout);
	line.len = 0;
}

/* A name field's length: the bytes before the first zero, all 32 if it has
 * none. */
static size_t name_length(const unsigned char *name, size_t size)
{
	return strnlen((const char *)name, size);
}

static struct fix_window window_of(const struct v4l2_rect *r)
{
	struct fix_window w = {r->left, r->top, r->width, r->height};

	return w;
}

/* A fail line: REQUEST answers ERROR, by its name where a fixture has one. */
static void put_fail(enum fix_request request, int error)
{
	fix_put_fail(&line, request, error);
	put_line();
}

/*
 * The bounds, default window and pixel aspect from VIDIOC_CROPCAP into cap; -1
 * if the driver refuses them. ENODATA is what the simulated camera answers
 * without them; any other refusal is kept.
 */
static int put_cropcap(struct v4l2_cropcap *cap)
{
	struct fix_window bounds, defrect;
	struct fix_fraction aspect;

	memset(cap, 0, sizeof(*cap));
	cap->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	if (query(VIDIOC_CROPCAP, cap) < 0) {
		if (errno == ENODATA)
			printf("# VIDIOC_CROPCAP: %s\n", strerror(errno));
		else
			put_fail(REQ_CROPCAP, errno);
		return -1;
	}
	bounds = window_of(&cap->bounds);
	defrect = window_of(&cap->defrect);
	aspect.numerator = cap->pixelaspect.numerator;
	aspect.denominator = cap->pixelaspect.denominator;
	fix_put_cropcap(&line, &bounds, &defrect, &aspect);
	put_line();
	return 0;
}

/*
 * Sends the window w; what the driver kept, read back, into w. 0, or the
 * errno VIDIOC_S_CROP answered; -1 when the window cannot be read back.
 */
static int send_window(struct v4l2_rect *w)
{
	struct v4l2_crop crop;

	memset(&crop, 0, sizeof(crop));
	crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	crop.c = *w;
	if (query(VIDIOC_S_CROP, &crop) < 0)
		return errno;
	memset(&crop, 0, sizeof(crop));
	crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	if (query(VIDIOC_G_CROP, &crop) < 0)
		return -1;
	*w = crop.c;
	return 0;
}

/*
 * One crop-probe line: the window sent, then the window the driver kept or
 * its refusal. -1, said, when the window kept cannot be read back.
 */
static int put_probe(const struct v4l2_rect *sent)
{
	struct v4l2_rect w = *sent;
	int error = send_window(&w);
	struct fix_window asked = window_of(sent), kept = window_of(&w);

	if (error < 0) {
		fail("VIDIOC_G_CROP");
		return -1;
	}
	fix_put_crop_probe(&line, &asked, &kept, error);
	put_line();
	return 0;
}

/*
 * The windows --probe sends, inside and around r (the bounds, or the window
 * found): edges and sizes just above, between and just below multiples of
 * 64, which show how each is rounded; one too large, one too small, one
 * past the far edges and one before the near ones; then the window found,
 * which restores it.
 */
static int probe_crop(const struct v4l2_rect *r, const struct v4l2_rect *found)
{
	static const int residues[] = {1, 21, 63, 0};
	int l = r->left + 64 * (int)(r->width / 256);
	int t = r->top + 64 * (int)(r->height / 256);
	unsigned int w = 64 * (r->width / 128), h = 64 * (r->height / 128);
	struct v4l2_rect windows[] = {
		{r->left, r->top, r->width + 64, r->height + 64},
		{l, t, 1, 1},
		{r->left + (int)(r->width - w / 2),
		 r->top + (int)(r->height - h / 2), w, h},
		{r->left - 64, r->top - 64, w, h},
	};
	struct v4l2_rect window;
	struct fix_window asked, kept;
	size_t i;
	int failed = 0;

	puts("# crop-probe: a window sent, then the one the driver kept");
	for (i = 0; i < sizeof(residues) / sizeof(residues[0]) && !failed;
	     i++) {
		int d = residues[i];
		struct v4l2_rect odd = {l + d, t + d, w + (unsigned int)d,
					h + (unsigned int)d};

		failed = put_probe(&odd) < 0;
	}
	for (i = 0; i < sizeof(windows) / sizeof(windows[0]) && !failed; i++)
		failed = put_probe(&windows[i]) < 0;
	window = *found;
	if (send_window(&window) == 0 &&
	    memcmp(&window, found, sizeof(window)) == 0) {
		if (failed)
			return -1;
		asked = window_of(found);
		kept = window_of(&window);
		fix_put_crop_probe(&line, &asked, &kept, 0);
		put_line();
		return 0;
	}
	fprintf(stderr,
		"camctl-record: the crop window left %d, top %d, width %u, "
		"height %u could not be restored\n",
		found->left, found->top, found->width, found->height);
	return -1;
}

/*
 * What VIDIOC_S_CROP answers a driver that shows no window: the bounds'
 * default window is sent, or an empty one without them.
 */
static void probe_refused_crop(const struct v4l2_cropcap *cap, int has_cap)
{
	struct v4l2_rect w = {0, 0, 0, 0};
	int error;

	if (has_cap)
		w = cap->defrect;
	error = send_window(&w);
	if (error > 0)
		put_fail(REQ_S_CROP, error);
	else
		puts("# VIDIOC_S_CROP took a window VIDIOC_G_CROP does not "
		     "show");
}

/*
 * The crop window, then its bounds and default; with --probe, how the
 * driver fits the windows it is sent. -1 if the window found could not
 * be put back.
 */
static int put_crop(void)
{
	struct v4l2_crop crop;
	struct v4l2_cropcap cap;
	struct fix_window window;
	int has_cap;

	memset(&crop, 0, sizeof(crop));
	crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	if (query(VIDIOC_G_CROP, &crop) < 0) {
		/* The driver's own answer, kept as a fail line. One that has
		 * no crop requests at all (ENOTTY) refuses the write the same
		 * way; any other answer to it is learnt only by writing. */
		int error = errno;

		puts("# no crop window");
		put_fail(REQ_G_CROP, error);
		if (error == ENOTTY)
			put_fail(REQ_S_CROP, ENOTTY);
		has_cap = put_cropcap(&cap) == 0;
		if (error != ENOTTY && probe)
			probe_refused_crop(&cap, has_cap);
		else if (error != ENOTTY)
			puts("# VIDIOC_S_CROP not sent: camctl-record --probe "
			     "sends it");
		return 0;
	}
	window = window_of(&crop.c);
	fix_put_crop(&line, &window);
	put_line();
	has_cap = put_cropcap(&cap) == 0;
	if (!probe)
		return 0;
	return probe_crop(has_cap ? &cap.bounds : &crop.c, &crop.c);
}

/*
 * The control requests a driver lacks altogether: the kernel answers
 * ENOTTY whatever the record, so one query with id 0, which no control
 * has, tells. A driver without VIDIOC_G_CTRL has no VIDIOC_S_CTRL either.
 */
static void put_refusals(void)
{
	struct v4l2_queryctrl q;
	struct v4l2_control c;
	struct v4l2_querymenu m;

	memset(&q, 0, sizeof(q));
	memset(&c, 0, sizeof(c));
	memset(&m, 0, sizeof(m));
	if (query(VIDIOC_QUERYCTRL, &q) < 0 && errno == ENOTTY)
		put_fail(REQ_QUERYCTRL, ENOTTY);
	if (query(VIDIOC_G_CTRL, &c) < 0 && errno == ENOTTY) {
		put_fail(REQ_G_CTRL, ENOTTY);
		put_fail(REQ_S_CTRL, ENOTTY);
	}
	if (query(VIDIOC_QUERYMENU, &m) < 0 && errno == ENOTTY)
		put_fail(REQ_QUERYMENU, ENOTTY);
}

/* The items the driver answers for the menu q; those it refuses are left
 * out. An integer menu's item is its 64-bit value, which the simulated
 * camera takes from the first 8 bytes of NAME: written up to its last byte
 * that is not zero. */
static void put_menu(const struct v4l2_queryctrl *q)
{
	struct v4l2_querymenu m;
	long long i;

	if (q->type != V4L2_CTRL_TYPE_MENU &&
	    q->type != V4L2_CTRL_TYPE_INTEGER_MENU)
		return;
	if ((long long)q->maximum - q->minimum >= items_left) {
		printf("# menu %#010x: more items than a fixture holds, none "
		       "written\n",
		       q->id);
		fprintf(stderr,
			"camctl-record: menu %#010x has %lld items, more "
			"than the fixture can hold: none recorded\n",
			q->id, (long long)q->maximum - q->minimum + 1);
		incomplete = 1;
		return;
	}
	for (i = q->minimum; i <= q->maximum; i++) {
		memset(&m, 0, sizeof(m));
		m.id = q->id;
		m.index = (unsigned int)i;
		if (query(VIDIOC_QUERYMENU, &m) < 0)
			continue; /* an item the driver skips */
		items_left--;
		if (q->type == V4L2_CTRL_TYPE_MENU) {
			fix_put_menu(&line, q->id, i, m.name,
				     name_length(m.name, sizeof(m.name)));
		} else {
			size_t n = sizeof(m.value);
			const unsigned char *value =
				(const unsigned char *)&m.value;

			while (n > 0 && value[n - 1] == 0)
				n--;
			fix_put_menu(&line, q->id, i, value, n);
		}
		put_line();
	}
}

/*
 * The flags the framework gives every control of the type, whatever the
 * driver registered. They are left out of the fixture: the simulated camera
 * adds them as the framework does.
 */
static unsigned int framework_flags(unsigned int type)
{
	switch (type) {
	case V4L2_CTRL_TYPE_BUTTON:
		return V4L2_CTRL_FLAG_WRITE_ONLY |
		       V4L2_CTRL_FLAG_EXECUTE_ON_WRITE;
	case V4L2_CTRL_TYPE_CTRL_CLASS:
		return V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
	default:
		return 0;
	}
}

/* The current value of the one control c, by VIDIOC_G_EXT_CTRLS. */
static int read_ext(struct v4l2_ext_control *c)
{
	struct v4l2_ext_controls cs;

	memset(&cs, 0, sizeof(cs));
	cs.which = V4L2_CTRL_WHICH_CUR_VAL;
	cs.count = 1;
	cs.controls = c;
	return query(VIDIOC_G_EXT_CTRLS, &cs);
}

/*
 * The value of a 64-bit control, which only VIDIOC_G_EXT_CTRLS reads; 0
 * when the driver does not give it.
 */
static long long value64(unsigned int id)
{
	struct v4l2_ext_control c;

	memset(&c, 0, sizeof(c));
	c.id = id;
	if (read_ext(&c) < 0)
		return 0;
	return (long long)c.value64;
}

/*
 * A 64-bit or a compound control: VIDIOC_QUERYCTRL has no room for its
 * range, which VIDIOC_QUERY_EXT_CTRL (the walk's record E) gives in full.
 * A compound control's value is its payload, so its VALUE field is 0.
 */
static void put_ext_control(const struct v4l2_queryctrl *q,
			    const struct v4l2_query_ext_ctrl *e, int64_t value)
{
	struct fix_control64 c = {
		q->id,	    q->type,
		e->minimum, e->maximum,
		e->step,    e->default_value,
		value,	    q->flags & ~framework_flags(q->type)};

	fix_put_control64(&line, &c, q->name,
			  name_length(q->name, sizeof(q->name)));
	put_line();
}

/* The bytes of a payload are read into this; a larger one is not. */
static unsigned char payload[64 * 1024];

/*
 * The payload lines of E: its bytes as VIDIOC_G_EXT_CTRLS reads them, in
 * lines of FIX_PAYLOAD_LINE bytes from their offset, those all zero left
 * out.
 */
static void put_payload(const struct v4l2_query_ext_ctrl *e, size_t size)
{
	struct v4l2_ext_control c;
	size_t at, i, n;

	memset(&c, 0, sizeof(c));
	memset(payload, 0, size);
	c.id = e->id;
	c.size = (unsigned int)size;
	c.ptr = payload;
	if (read_ext(&c) < 0) {
		printf("# payload %#010x: VIDIOC_G_EXT_CTRLS: %s\n", e->id,
		       strerror(errno));
		return;
	}
	for (at = 0; at < size; at += FIX_PAYLOAD_LINE) {
		n = size - at < FIX_PAYLOAD_LINE ? size - at : FIX_PAYLOAD_LINE;
		for (i = 0; i < n && !payload[at + i]; i++)
			;
		if (i == n)
			continue;
		fix_put_payload(&line, e->id, (uint32_t)at, payload + at, n);
		put_line();
	}
}

/*
 * An array or a compound control: its shape, as VIDIOC_QUERY_EXT_CTRL
 * gives it, and its payload. A string's payload is its text, which the
 * simulated camera derives.
 */
static void put_array(const struct v4l2_query_ext_ctrl *e)
{
	struct fix_shape shape;
	size_t size = (size_t)e->elem_size * e->elems;
	unsigned int i;

	if (!(e->flags & V4L2_CTRL_FLAG_HAS_PAYLOAD) ||
	    e->type == V4L2_CTRL_TYPE_STRING)
		return;
	memset(&shape, 0, sizeof(shape));
	shape.id = e->id;
	shape.elem_size = e->elem_size;
	shape.elems = e->elems;
	for (i = 0; i < e->nr_of_dims && i < FIX_MAX_DIMS; i++)
		shape.dims[shape.nr_of_dims++] = e->dims[i];
	fix_put_array(&line, &shape);
	put_line();
	if (size > sizeof(payload)) {
		printf("# payload %#010x: %zu bytes, more than are read\n",
		       e->id, size);
		fprintf(stderr,
			"camctl-record: control %#010x has a payload of %zu "
			"bytes, more than the recorder reads: none recorded\n",
			e->id, size);
		incomplete = 1;
		return;
	}
	put_payload(e, size);
}

/*
 * The control the walk found as E, as VIDIOC_QUERYCTRL describes it for
 * that very id. A volatile control's value is the one read now: the driver
 * changes it on its own, and the fixture's flags say so.
 */
static void put_control(const struct v4l2_query_ext_ctrl *e)
{
	struct v4l2_queryctrl q;
	struct v4l2_control c = {e->id, 0};
	struct fix_control record;

	memset(&q, 0, sizeof(q));
	q.id = e->id;
	if (query(VIDIOC_QUERYCTRL, &q) < 0) {
		printf("# control %#010x: VIDIOC_QUERYCTRL: %s\n", e->id,
		       strerror(errno));
		return;
	}
	if (q.flags & V4L2_CTRL_FLAG_VOLATILE)
		printf("# volatile: the driver changes the value of %#010x "
		       "on its own\n",
		       q.id);
	if ((q.type == V4L2_CTRL_TYPE_INTEGER64 ||
	     q.type >= V4L2_CTRL_COMPOUND_TYPES) &&
	    e->id == q.id) {
		put_ext_control(
			&q, e,
			q.type == V4L2_CTRL_TYPE_INTEGER64 ? value64(q.id) : 0);
		put_array(e);
		return;
	}
	/* A value that G_CTRL does not give is of no use to the simulated
	 * camera, which refuses the read as the driver does. G_CTRL reads
	 * no 64-bit or compound control, so is not sent for those. */
	if (query(VIDIOC_G_CTRL, &c) < 0)
		c.value = 0;
	record.id = q.id;
	record.type = q.type;
	record.minimum = q.minimum;
	record.maximum = q.maximum;
	record.step = q.step;
	record.default_value = q.default_value;
	record.value = c.value;
	record.flags = q.flags & ~framework_flags(q.type);
	fix_put_control(&line, &record, q.name,
			name_length(q.name, sizeof(q.name)));
	put_line();
	put_menu(&q);
	if (e->id == q.id)
		put_array(e);
}

/* The controls the walk found, for --probe to learn the auto clusters. */
#define MAX_WALKED 2048
static struct v4l2_query_ext_ctrl walked[MAX_WALKED];
static int n_walked;
/* The values of an auto control tried, at most. */
#define MAX_TRIED 16

/* The inactive and volatile flags of the walked controls now. */
static void read_flags(uint32_t *flags)
{
	struct v4l2_query_ext_ctrl e;
	int i;

	for (i = 0; i < n_walked; i++) {
		memset(&e, 0, sizeof(e));
		e.id = walked[i].id;
		flags[i] = query(VIDIOC_QUERY_EXT_CTRL, &e) < 0
				   ? 0
				   : e.flags & (V4L2_CTRL_FLAG_INACTIVE |
						V4L2_CTRL_FLAG_VOLATILE);
	}
}

/*
 * Whether m can be the auto control of a cluster: the framework marks one
 * with the update flag, and it is a number that can be written and read.
 */
static int may_be_auto(const struct v4l2_query_ext_ctrl *m)
{
	const unsigned int no =
		V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY |
		V4L2_CTRL_FLAG_WRITE_ONLY | V4L2_CTRL_FLAG_INACTIVE;

	return (m->flags & V4L2_CTRL_FLAG_UPDATE) && !(m->flags & no) &&
	       (m->type == V4L2_CTRL_TYPE_BOOLEAN ||
		m->type == V4L2_CTRL_TYPE_MENU ||
		m->type == V4L2_CTRL_TYPE_INTEGER_MENU) &&
	       m->maximum - m->minimum < MAX_TRIED;
}

/*
 * How the flags of walked control i follow the N values tried: the index
 * of the one value at which it is active, with the flags that differ at
 * every other value in *toggles; -1 when they do not follow one value so.
 */
static int manual_of(uint32_t (*flags)[MAX_WALKED], int n, int i,
		     uint32_t *toggles)
{
	int k, manual = -1;

	for (k = 0; k < n; k++) {
		if (flags[k][i] & V4L2_CTRL_FLAG_INACTIVE)
			continue;
		if (manual >= 0)
			return -1;
		manual = k;
	}
	if (manual < 0)
		return -1;
	*toggles = flags[(manual + 1) % n][i] ^ flags[manual][i];
	for (k = 0; k < n; k++)
		if (k != manual && (flags[k][i] ^ flags[manual][i]) != *toggles)
			return -1;
	return manual;
}

/*
 * The auto cluster of m, learnt by writing each of its values and reading
 * the others' flags: its controls are those whose flags change, active at
 * one value, the manual one, and inactive (and maybe volatile) at every
 * other. The value found is written back. A pattern the control framework
 * does not make is said in a comment.
 */
static void probe_cluster(const struct v4l2_query_ext_ctrl *m)
{
	static uint32_t flags[MAX_TRIED][MAX_WALKED];
	struct v4l2_control found = {m->id, 0}, c;
	struct fix_cluster cl;
	long long values[MAX_TRIED];
	uint32_t toggles, first = 0;
	int n = 0, i, k, manual = -1, fits = 1;

	if (query(VIDIOC_G_CTRL, &found) < 0)
		return;
	for (k = 0; k <= m->maximum - m->minimum; k++) {
		c.id = m->id;
		c.value = (int)(m->minimum + k);
		if (query(VIDIOC_S_CTRL, &c) < 0)
			continue;
		values[n] = m->minimum + k;
		read_flags(flags[n++]);
	}
	query(VIDIOC_S_CTRL, &found);
	memset(&cl, 0, sizeof(cl));
	cl.id = m->id;
	for (i = 0; i < n_walked; i++) {
		for (k = 1; k < n && flags[k][i] == flags[0][i]; k++)
			;
		if (k >= n || walked[i].id == m->id)
			continue;
		k = manual_of(flags, n, i, &toggles);
		if (k < 0 ||
		    (manual >= 0 && (k != manual || toggles != first)) ||
		    cl.n_members == FIX_MAX_MEMBERS) {
			fits = 0;
			break;
		}
		manual = k;
		first = toggles;
		cl.members[cl.n_members++] = walked[i].id;
	}
	if (!cl.n_members && fits)
		return;
	if (!fits || values[manual] < 0 || values[manual] > 255) {
		printf("# %#010x sets the flags of other controls as no auto "
		       "cluster does\n",
		       m->id);
		return;
	}
	cl.manual = values[manual];
	cl.flags = first;
	fix_put_auto_cluster(&line, &cl);
	put_line();
}

/*
 * Whether the node is a sub-device's, as a sensor's behind a media
 * controller: those answer VIDIOC_SUBDEV_QUERYCAP and refuse
 * VIDIOC_QUERYCAP, but take the control requests.
 */
static int is_subdevice(void)
{
	struct v4l2_subdev_capability cap;

	memset(&cap, 0, sizeof(cap));
	return query(VIDIOC_SUBDEV_QUERYCAP, &cap) == 0;
}

/* What is still buffered written out: 0, or 1 after saying why not. */
static int end_output(void)
{
	if (fflush(stdout) != 0 || ferror(stdout))
		return fail("standard output");
	return 0;
}

/* The node open, or why not, in the words a user can act on. */
static int open_node(void)
{
	fd = open(node, (probe ? O_RDWR : O_RDONLY) | O_CLOEXEC);
	if (fd >= 0)
		return 0;
	if (errno == ENOENT)
		fprintf(stderr, "camctl-record: %s: no such device node\n",
			node);
	else if (errno == EACCES || errno == EPERM)
		fprintf(stderr,
			"camctl-record: %s: permission denied (the node's "
			"group, often video, may read it)\n",
			node);
	else
		return fail(node);
	return 1;
}

static void print_help(void)
{
	fputs("Usage: camctl-record [--probe] [NODE] >FIXTURE\n"
	      "Write what the V4L2 driver behind NODE (by default "
	      "/dev/video2)\n"
	      "answers as a fixture for camctl-sim on standard output.\n"
	      "\n"
	      "      --probe    also send crop windows to learn how the "
	      "driver\n"
	      "                 fits them, then restore the window found\n"
	      "      --help     show this text and exit\n"
	      "      --version  show the version and exit\n",
	      stdout);
}

/* A command line it cannot take: one line that says why, status 2. */
static int usage_error(const char *why, const char *what)
{
	fprintf(stderr,
		"camctl-record: %s '%s' (camctl-record --help shows the "
		"usage)\n",
		why, what);
	return 2;
}

/*
 * The options, then at most one NODE. 0 when the recording is to be made,
 * else the status to end with: --help and --version are answered here.
 */
static int parse_arguments(int argc, char **argv, int *done)
{
	int i, options = 1;

	*done = 1;
	for (i = 1; i < argc; i++) {
		const char *arg = argv[i];

		if (options && strcmp(arg, "--") == 0) {
			options = 0;
		} else if (options && strcmp(arg, "--help") == 0) {
			print_help();
			return 0;
		} else if (options && strcmp(arg, "--probe") == 0) {
			probe = 1;
		} else if (options && strcmp(arg, "--version") == 0) {
			printf("camctl-record %s\n", CAMCTL_VERSION);
			return 0;
		} else if (options && arg[0] == '-' && arg[1]) {
			return usage_error("unknown option", arg);
		} else if (node_given) {
			return usage_error("a second node", arg);
		} else {
			node = arg;
			node_given = 1;
		}
	}
	*done = 0;
	return 0;
}

int main(int argc, char **argv)
{
	const unsigned int next =
		V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
	struct v4l2_capability cap;
	struct v4l2_query_ext_ctrl e;
	int subdevice;
	int i;

	int done, status = parse_arguments(argc, argv, &done);

	if (done)
		return status ? status : end_output();
	if (open_node())
		return 1;
	memset(&cap, 0, sizeof(cap));
	if (query(VIDIOC_QUERYCAP, &cap) == 0) {
		subdevice = 0;
	} else if (errno != ENOTTY && errno != EINVAL) {
		return fail(node);
	} else if (errno == ENOTTY && is_subdevice()) {
		subdevice = 1;
	} else {
		fprintf(stderr, "camctl-record: %s: not a V4L2 device\n", node);
		return 1;
	}
	if (subdevice) {
		puts("# camctl-record: what the sub-device answered.");
	} else {
		fputs("# camctl-record: what the driver ", stdout);
		put_text(cap.driver, sizeof(cap.driver));
		fputs(" (", stdout);
		put_text(cap.card, sizeof(cap.card));
		puts(") answered.");
	}
	fix_put_version(&line, FIX_FIXTURE_VERSION);
	fix_put_word(&line, KW_RECORDED);
	put_line();
	/* The simulated camera is then a sub-device too. */
	if (subdevice)
		put_fail(REQ_QUERYCAP, ENOTTY);
	if (put_crop() < 0)
		return 1;
	put_refusals();

	memset(&e, 0, sizeof(e));
	e.id = next;
	while (query(VIDIOC_QUERY_EXT_CTRL, &e) == 0) {
		put_control(&e);
		if (n_walked < MAX_WALKED)
			walked[n_walked++] = e;
		e.id |= next;
	}
	/* A node with no controls at all, as a metadata node. */
	if (errno == ENOTTY && e.id == next)
		put_fail(REQ_QUERY_EXT_CTRL, ENOTTY);
	else if (errno != EINVAL)
		return fail("VIDIOC_QUERY_EXT_CTRL");
	for (i = 0; probe && i < n_walked; i++)
		if (may_be_auto(&walked[i]))
			probe_cluster(&walked[i]);
	fix_put_word(&line, KW_END);
	put_line();
	return end_output() ? 1 : incomplete;
}
