// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The fixture and state file format (camctl-fixture(5)) as both its writer
 * and its reader know it: the versions, the item keywords, the names of
 * requests and errnos, the escaping of NAME fields and the text of each
 * item. camctl-record, a board program, builds this file alone, so it uses
 * the C library and nothing else, and no heap.
 */
#ifndef CAMSIM_FORMAT_H
#define CAMSIM_FORMAT_H

#include <stddef.h>
#include <stdint.h>

/* The fixture format and state file versions written and read. */
#define FIX_FIXTURE_VERSION 1
#define FIX_STATE_VERSION   1
/* The bytes of a NAME field, zero padded; a 32-byte name has no zero. */
#define FIX_NAME_SIZE 32

/* The keyword that starts each line of a fixture or a state file. */
enum fix_keyword {
	KW_VERSION,
	KW_RECORDED,
	KW_HAND_WRITTEN,
	KW_END,
	KW_CROP,
	KW_CROPCAP,
	KW_CROP_PROBE,
	KW_CONTROL,
	KW_MENU,
	KW_FAIL,
	KW_FAIL_NTH,
	KW_ALIAS,
	KW_MENU_ANY,
	KW_QUIRK,
	KW_ARRAY,
	KW_PAYLOAD,
	KW_AUTO_CLUSTER,
	KW_VALUE, /* state files only */
	KW_COUNT
};

/* KW_COUNT for a word that is no keyword. */
enum fix_keyword fix_keyword(const char *word);

/* Requests a fixture can make fail; REQ_OPEN is the open of the node. */
enum fix_request {
	REQ_OPEN,
	REQ_G_CROP,
	REQ_S_CROP,
	REQ_QUERYCTRL,
	REQ_G_CTRL,
	REQ_S_CTRL,
	REQ_QUERYMENU,
	REQ_QUERY_EXT_CTRL,
	REQ_QUERYCAP,
	REQ_CROPCAP,
	REQ_COUNT
};

const char *fix_request_name(enum fix_request request);
/* REQ_COUNT for a name that is no request's. */
enum fix_request fix_request_parse(const char *name);

/* The errno's name, or NULL when the format has none. */
const char *fix_errno_name(int error);
/* A name, or a number from 1 to 4095 (the kernel's range); 0 if neither. */
int fix_errno_parse(const char *text);

/*
 * NAME text: BYTES escaped so that the reader reads them back unchanged,
 * as long as SIZE allows; the length it needs, as snprintf counts.
 */
size_t fix_escape_name(char *out, size_t size, const unsigned char *bytes,
		       size_t n);

/* What reading a NAME field can find wrong with it. */
enum fix_name_error {
	NAME_OK,
	NAME_BAD_ESCAPE,
	NAME_TOO_LONG
};

/* TEXT decoded into name, zero padded to FIX_NAME_SIZE bytes. */
enum fix_name_error fix_unescape_name(const char *text, unsigned char *name);

/*
 * Items as text, each a whole line appended to buf. Once text does not
 * fit, len is size: what the buffer holds is not to be used.
 */
struct fix_text {
	char *buf;
	size_t size;
	size_t len;
};

struct fix_window {
	int32_t left;
	int32_t top;
	uint32_t width;
	uint32_t height;
};

/* A control line as VIDIOC_QUERYCTRL and VIDIOC_G_CTRL give it. */
struct fix_control {
	uint32_t id;
	uint32_t type;
	int32_t minimum;
	int32_t maximum;
	int32_t step;
	int32_t default_value;
	int32_t value;
	uint32_t flags;
};

/* A 64-bit control's, from VIDIOC_QUERY_EXT_CTRL: its STEP is unsigned. */
struct fix_control64 {
	uint32_t id;
	uint32_t type;
	int64_t minimum;
	int64_t maximum;
	uint64_t step;
	int64_t default_value;
	int64_t value;
	uint32_t flags;
};

/* A pixel aspect, height to width; 1/1 is left out of a cropcap line. */
struct fix_fraction {
	uint32_t numerator;
	uint32_t denominator;
};

/* An array's or compound control's shape, as VIDIOC_QUERY_EXT_CTRL gives
 * it. */
#define FIX_MAX_DIMS 4
struct fix_shape {
	uint32_t id;
	uint32_t elem_size;
	uint32_t elems;
	uint32_t nr_of_dims;
	uint32_t dims[FIX_MAX_DIMS];
};

/*
 * An auto cluster (v4l2_ctrl_auto_cluster): while the auto control is not
 * at its manual value, its other controls have FLAGS, inactive and maybe
 * volatile; at it, they have neither.
 */
#define FIX_MAX_MEMBERS 16
struct fix_cluster {
	uint32_t id;
	int64_t manual;
	uint32_t flags;
	int n_members;
	uint32_t members[FIX_MAX_MEMBERS];
};

/* The bytes of a payload one payload line gives at most. */
#define FIX_PAYLOAD_LINE 64

void fix_put_version(struct fix_text *t, int version);
/* A line of its keyword alone: recorded, hand-written or end. */
void fix_put_word(struct fix_text *t, enum fix_keyword keyword);
void fix_put_crop(struct fix_text *t, const struct fix_window *w);
void fix_put_cropcap(struct fix_text *t, const struct fix_window *bounds,
		     const struct fix_window *defrect,
		     const struct fix_fraction *aspect);
/* The window kept, or the errno (not 0) the driver refused sent with. */
void fix_put_crop_probe(struct fix_text *t, const struct fix_window *sent,
			const struct fix_window *kept, int error);
void fix_put_fail(struct fix_text *t, enum fix_request request, int error);
void fix_put_control(struct fix_text *t, const struct fix_control *c,
		     const unsigned char *name, size_t n);
void fix_put_control64(struct fix_text *t, const struct fix_control64 *c,
		       const unsigned char *name, size_t n);
void fix_put_menu(struct fix_text *t, uint32_t id, long long index,
		  const unsigned char *name, size_t n);
void fix_put_auto_cluster(struct fix_text *t, const struct fix_cluster *c);
void fix_put_array(struct fix_text *t, const struct fix_shape *shape);
/* N bytes (at most FIX_PAYLOAD_LINE) of ID's payload from byte OFFSET. */
void fix_put_payload(struct fix_text *t, uint32_t id, uint32_t offset,
		     const unsigned char *bytes, size_t n);
/*
 * The bytes of a payload line's HEX field (lower-case digit pairs) into
 * out, at most size of them; their number, or -1 for text that is not
 * such digits or holds more.
 */
long fix_unhex(const char *text, unsigned char *out, size_t size);
void fix_put_value(struct fix_text *t, uint32_t id, int64_t value);

#endif
