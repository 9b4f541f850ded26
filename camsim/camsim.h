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

#define SIM_DEVICE_PATH	    "/dev/video2"
#define SIM_NAME_SIZE	    32
#define SIM_MAX_CONTROLS    2048
#define SIM_MAX_MENUS	    32768
#define SIM_MAX_FAULTS	    64
#define SIM_MAX_ALIASES	    16
#define SIM_MAX_LINE	    1024
#define SIM_MAX_CROP_PROBES 32
/* The fixture format and state file versions this library reads. */
#define SIM_FIXTURE_VERSION 1
#define SIM_STATE_VERSION   1

/*
 * Answers that no driver built on the kernel's control framework gives, each
 * asked for by a "quirk" line of the fixture.
 */
enum sim_quirk {
	QUIRK_FULL_NAMES = 1 << 0,	 /* 32-byte names, no zero byte */
	QUIRK_READABLE_BUTTONS = 1 << 1, /* buttons and classes get no flags */
	QUIRK_INT_PAYLOADS = 1 << 2,	 /* 64-bit, string, compound as int */
	QUIRK_LITERAL_IDS = 1 << 3,	 /* every id is looked up as it is */
	QUIRK_UNSIGNED_MENUS = 1 << 4,	 /* menu index vs unsigned range */
};

/* Requests a fixture can make fail; REQ_OPEN is the open of the node. */
enum sim_request {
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
};

struct sim_menu {
	uint32_t id;
	uint32_t index;
	unsigned char name[SIM_NAME_SIZE];
	int line; /* fixture line, for errors found after reading */
};

struct sim_fault {
	enum sim_request request;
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

struct sim_rect {
	int32_t left;
	int32_t top;
	uint32_t width;
	uint32_t height;
};

/* crop-probe: a window sent, and what the driver kept or the errno. */
struct sim_crop_probe {
	struct sim_rect sent;
	struct sim_rect kept;
	int error;
};

struct sim_camera {
	int has_crop;
	int32_t crop_left;
	int32_t crop_top;
	uint32_t crop_width;
	uint32_t crop_height;
	/* cropcap: the bounds and the default window VIDIOC_CROPCAP gives. */
	int has_cropcap;
	struct sim_rect crop_bounds;
	struct sim_rect crop_default;
	int n_crop_probes;
	struct sim_crop_probe crop_probes[SIM_MAX_CROP_PROBES];
	int n_controls;
	struct sim_control controls[SIM_MAX_CONTROLS];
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
void sim_expect_end(struct sim_cursor *cur);
/* A control's numbers (values.c): 64 bits for a 64-bit control. */
int64_t sim_field_value(struct sim_cursor *cur, uint32_t type,
			const char *what);
void sim_parse_numbers(struct sim_cursor *cur, struct sim_control *c);

/* Errno names (errnames.c); parse returns 0 for an unknown name. */
const char *sim_errno_name(int error, char *buf, size_t size);
int sim_errno_parse(const char *text);

/* The camera (fixture.c, state.c). */
void sim_load_fixture(const char *path);
void sim_read_fixture(FILE *stream, const char *name);
struct sim_control *sim_find_control(uint32_t id);
struct sim_control *sim_lookup(uint32_t id);
int sim_is_int(const struct sim_control *c);
int sim_has_payload(const struct sim_control *c);
uint32_t sim_user_flags(const struct sim_control *c);
struct sim_menu *sim_find_menu(uint32_t id, uint32_t index);
const struct sim_control *sim_query_answer(uint32_t id, uint32_t *answer_id);
void sim_count_request(void);
int sim_fault_error(enum sim_request request, uint32_t id, uint32_t index);
void sim_load_state(const char *path);
void sim_read_state(FILE *stream, const char *name);
void sim_refresh_state(void);
void sim_store_value(struct sim_control *c, int32_t value);
void sim_store_crop(int32_t left, int32_t top, uint32_t width, uint32_t height);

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
int sim_fit_crop(struct sim_rect *window);

/* Requests (requests.c): 0 or the errno the request fails with. */
int sim_answer(unsigned int code, void *arg);

/*
 * Whether a path or a descriptor is the simulated node (interpose.c); what
 * the library shows of the node outside its requests asks these (node.c).
 */
int sim_is_device_path(const char *path);
int sim_is_device_fd(int fd);

/* Log (log.c) and the real libc calls behind the interposed ones. */
void sim_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int sim_real_open(const char *path, int flags, mode_t mode);
int sim_real_close(int fd);

#endif
