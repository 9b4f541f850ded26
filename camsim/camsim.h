// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The simulated camera behind /dev/video2: what the fixture describes, what
 * the requests change, and the helpers the parts of the library share.
 * Everything here is internal (the library is built with hidden visibility);
 * only the libc entry points in interpose.c and guard.c are exported.
 */
#ifndef CAMSIM_H
#define CAMSIM_H

/* POSIX calls and RTLD_NEXT beside strict C11; included first everywhere. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "format.h"

#define SIM_DEVICE_PATH	    "/dev/video2"
#define SIM_NAME_SIZE	    FIX_NAME_SIZE
#define SIM_MAX_CONTROLS    2048
#define SIM_MAX_MENUS	    32768
#define SIM_MAX_FAULTS	    64
#define SIM_MAX_ALIASES	    16
#define SIM_MAX_LINE	    1024
#define SIM_MAX_CROP_PROBES 32
#define SIM_MAX_SHAPES	    64
#define SIM_MAX_CLUSTERS    16
#define SIM_MAX_PAYLOAD	    (64 * 1024) /* bytes of all payloads */

/*
 * Answers that no driver built on the kernel's control framework gives, each
 * asked for by a "quirk" line of the fixture. The bits are numbered here and
 * their masks made from the numbers; the parser's quirk_names is keyed by
 * the same numbers (fixture.c).
 */
enum sim_quirk_bit {
	QUIRK_BIT_FULL_NAMES,	    /* 32-byte names, no zero byte */
	QUIRK_BIT_READABLE_BUTTONS, /* buttons and classes get no flags */
	QUIRK_BIT_INT_PAYLOADS,	    /* 64-bit, string, compound as int */
	QUIRK_BIT_LITERAL_IDS,	    /* every id is looked up as it is */
	QUIRK_BIT_UNSIGNED_MENUS,   /* menu index vs unsigned range */
	QUIRK_BIT_UNCHECKED_RANGES, /* records the framework refuses */
	QUIRK_BITS
};

enum sim_quirk {
	QUIRK_FULL_NAMES = 1 << QUIRK_BIT_FULL_NAMES,
	QUIRK_READABLE_BUTTONS = 1 << QUIRK_BIT_READABLE_BUTTONS,
	QUIRK_INT_PAYLOADS = 1 << QUIRK_BIT_INT_PAYLOADS,
	QUIRK_LITERAL_IDS = 1 << QUIRK_BIT_LITERAL_IDS,
	QUIRK_UNSIGNED_MENUS = 1 << QUIRK_BIT_UNSIGNED_MENUS,
	QUIRK_UNCHECKED_RANGES = 1 << QUIRK_BIT_UNCHECKED_RANGES,
};

struct sim_control {
	uint32_t id;
	uint32_t type;
	/* 64 bits for a 64-bit control; the others' are 32-bit numbers. */
	int64_t minimum;
	int64_t maximum;
	int64_t step;
	int64_t default_value;
	int64_t value;
	uint32_t flags;
	/* Raw bytes, zero padded; a 32-byte name has no zero byte. */
	unsigned char name[SIM_NAME_SIZE];
	/* menu-any: every index of the range without a menu line of its own. */
	int has_any_item;
	unsigned char any_item[SIM_NAME_SIZE];
	int line; /* fixture line, for errors found after reading */
	/* 1 + the auto cluster it is one of the other controls of, or 0. */
	int cluster;
};

struct sim_menu {
	uint32_t id;
	uint32_t index;
	unsigned char name[SIM_NAME_SIZE];
	int line; /* fixture line, for errors found after reading */
};

struct sim_fault {
	enum fix_request request;
	int error;
	int has_id;
	uint32_t id;
	int has_index;
	uint32_t index;
};

/* VIDIOC_QUERYCTRL for id answers with the record of control. */
struct sim_alias {
	uint32_t id;
	uint32_t control;
	int line;
};

/* crop-probe: a window sent, and what the driver kept or the errno. */
struct sim_crop_probe {
	struct fix_window sent;
	struct fix_window kept;
	int error;
};

/* An array line: the shape, and where its payload's bytes are. */
struct sim_shape {
	struct fix_shape shape;
	uint32_t offset; /* of its bytes in sim_camera.payloads */
};

struct sim_camera {
	int has_crop;
	struct fix_window crop;
	/* cropcap: the bounds and the default window VIDIOC_CROPCAP gives. */
	int has_cropcap;
	struct fix_window crop_bounds;
	struct fix_window crop_default;
	/* Its pixel aspect, height to width as the driver gives it (1/1). */
	struct fix_fraction aspect;
	int n_crop_probes;
	struct sim_crop_probe crop_probes[SIM_MAX_CROP_PROBES];
	int n_controls;
	struct sim_control controls[SIM_MAX_CONTROLS];
	int n_clusters;
	struct fix_cluster clusters[SIM_MAX_CLUSTERS];
	/* array and payload lines: shapes, and their bytes one after another.
	 */
	int n_shapes;
	struct sim_shape shapes[SIM_MAX_SHAPES];
	uint32_t payload_used;
	unsigned char payloads[SIM_MAX_PAYLOAD];
	int n_menus;
	struct sim_menu menus[SIM_MAX_MENUS];
	int n_faults;
	struct sim_fault faults[SIM_MAX_FAULTS];
	int n_aliases;
	struct sim_alias aliases[SIM_MAX_ALIASES];
	unsigned int quirks; /* enum sim_quirk bits */
	/* Controls V4L2_CID_PRIVATE_BASE + n reaches, in id order. */
	int n_private;
	int private_controls[SIM_MAX_CONTROLS];
	/* fail-nth: request number fail_nth (0: none) fails with its errno. */
	uint32_t fail_nth;
	int fail_nth_error;
	/* Opens of the node and requests on it so far in this process. */
	uint32_t requests_seen;
};

extern struct sim_camera sim_camera;

/* Line parsing (parse.c), shared by the fixture and the state file. */
struct sim_cursor {
	char *p;
	const char *file;
	int line;
	int hand_written; /* its last line may lack its end */
};

#ifdef CAMSIM_FUZZ
#include <setjmp.h>
extern jmp_buf sim_fuzz_exit; /* where sim_die goes in the fuzz target */
#endif
_Noreturn void sim_die(const char *file, int line, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
int sim_read_line(FILE *stream, char *buf, struct sim_cursor *cur);
char *sim_next_field(struct sim_cursor *cur);
char *sim_need_field(struct sim_cursor *cur, const char *what);
uint32_t sim_parse_u32(struct sim_cursor *cur, const char *field,
		       const char *what);
uint32_t sim_field_u32(struct sim_cursor *cur, const char *what);
/* LEFT TOP WIDTH HEIGHT, the edges taken as signed. */
void sim_field_window(struct sim_cursor *cur, struct fix_window *w);
/* Room for one more of the N items WHAT names, of MAX at most. */
void sim_need_room(struct sim_cursor *cur, int n, int max, const char *what);
void sim_expect_end(struct sim_cursor *cur);
/* A control's numbers (values.c): 64 bits for a 64-bit control. */
int64_t sim_field_value(struct sim_cursor *cur, uint32_t type,
			const char *what);
/* A 32-bit number as the control's 64-bit field holds it. */
int64_t sim_widen(uint32_t type, int32_t value);
void sim_parse_numbers(struct sim_cursor *cur, struct sim_control *c);
void sim_check_version(struct sim_cursor *cur, const char *what, int known);

/*
 * What the kernel's control framework lets a driver register (records.c):
 * NULL, or what is wrong with the record or a value kept for it.
 */
const char *sim_record_error(const struct sim_control *c, char *buf,
			     size_t size);
const char *sim_value_error(const struct sim_control *c, int64_t value,
			    char *buf, size_t size);

/* An errno for the log (log.c): its name, else its number; "0" for none. */
const char *sim_errno_name(int error, char *buf, size_t size);

/* The fixture (fixture.c) and the state file (state.c). */
void sim_load_fixture(const char *path);
void sim_load_fixture_named(const char *path, const char *name);
void sim_read_fixture(FILE *stream, const char *name);
/*
 * What the control framework derives (framework.c): the menu items sorted
 * and the private ids indexed once the fixture is read, then the lookups.
 */
void sim_sort_menus(void);
void sim_index_private(const char *path);
struct sim_control *sim_find_control(uint32_t id);
/* The control a fixture line names, or the line's error (fixture.c). */
struct sim_control *sim_defined_control(struct sim_cursor *cur, uint32_t id,
					const char *what);
struct sim_control *sim_lookup(uint32_t id);
int sim_is_int(const struct sim_control *c);
int sim_has_payload(const struct sim_control *c);
uint32_t sim_elem_size(const struct sim_control *c);
uint32_t sim_user_flags(const struct sim_control *c);
struct sim_menu *sim_find_menu(uint32_t id, uint32_t index);
const struct sim_control *sim_query_answer(uint32_t id, uint32_t *answer_id);
/* Faults (faults.c): 0, or the errno the request is to fail with. */
void sim_count_request(void);
int sim_fault_error(enum fix_request request, uint32_t id, uint32_t index);
/* fail-nth's errno if this is the request it names, else 0. */
int sim_nth_fault(void);
/* Whether the recording is a sub-device's: its VIDIOC_QUERYCAP fails with
 * ENOTTY, whatever fail-nth does. */
int sim_is_subdevice(void);
void sim_load_state(const char *path);
void sim_load_state_named(const char *path, const char *name);
void sim_read_state(FILE *stream, const char *name);
void sim_refresh_state(void);
int sim_keeps_value(const struct sim_control *c);
void sim_store_value(struct sim_control *c, int32_t value);
void sim_store_crop(const struct fix_window *window);

/*
 * The guard (guard.c): sim_guard returns EPERM, after saying why on
 * standard error, for a program at path that could reach the real device:
 * one that names it and that the library cannot get into, judged against
 * this machine's kind of program and whether LD_PRELOAD will load the
 * library. sim_guard_init fills in the kind; -1 if it cannot.
 */
struct program_kind {
	unsigned char class;
	uint16_t machine;
};

int sim_guard_init(struct program_kind *kind);
int sim_guard(const char *path, const struct program_kind *kind, int preloaded);
/* The file execvp would run for FILE, into buf; NULL if there is none. */
const char *sim_search(const char *file, char *buf, size_t size);

/*
 * The crop model (crop.c): a crop-probe line, and a window sent fitted as
 * the recorded driver fits it; 0, or the errno the driver refused it with.
 */
void sim_parse_crop_probe(struct sim_cursor *cur);
int sim_fit_crop(struct fix_window *window);

/*
 * Arrays and compound controls (array.c): an array line's shape, and the
 * bytes of its payload lines, zero padded. A control with a payload and
 * no array line is one element of sim_elem_size bytes, all zero.
 */
/* Auto clusters (cluster.c): the line, and its check once all is read. */
void sim_parse_auto_cluster(struct sim_cursor *cur);
void sim_check_clusters(const char *path);
/* The flags FLAGS of a cluster's control c takes from its auto control. */
uint32_t sim_cluster_flags(const struct sim_control *c, uint32_t flags);

void sim_parse_array(struct sim_cursor *cur);
void sim_parse_payload(struct sim_cursor *cur);
const struct fix_shape *sim_find_shape(uint32_t id);
uint32_t sim_payload_size(const struct sim_control *c);
const unsigned char *sim_payload(const struct sim_control *c);

/* Requests (requests.c): 0 or the errno the request fails with. */
int sim_answer(unsigned int code, void *arg);
/* The camera read from its fixture and state, once (interpose.c); 0, or
 * ENOENT on a machine without a camera. */
int sim_load_camera(void);

/*
 * The node (node.c). Under camctl-sim, /dev/video2 is a stand-in file whose
 * path CAMSIM_NODE names: a descriptor is the node when it is that file,
 * however it was opened. Without it, only descriptors the library handed
 * out for the exact path are. sim_is_device_path says whether PATH is the
 * node; sim_node_open opens a descriptor of it. What the library shows
 * of the node outside its requests asks these (node-status.c).
 */
#define SIM_NODE_ENV "CAMSIM_NODE"
int sim_is_device_fd(int fd);
int sim_is_device_request(int fd, unsigned int code);
int sim_is_device_path(const char *path);
int sim_node_open(int flags, mode_t mode);
int sim_node_opened(int fd); /* -1 when no more can be remembered */
void sim_node_closed(int fd);

/* Log (log.c) and the real libc calls behind the interposed ones. */
void sim_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int sim_real_open(const char *path, int flags, mode_t mode);
int sim_real_close(int fd);

#endif
