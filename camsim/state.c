// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * What a real driver keeps between runs: the control values and the crop
 * window, in a small text file (format: camctl-fixture(5)).
 */
#include "camsim.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/videodev2.h>

/*
 * The state file as last read or written here, so that it is read again
 * only when another process has replaced it. Every write makes a new file
 * (renamed over the old one), so a new inode or times mean new values.
 */
static struct {
	int known;
	struct stat st;
} seen;

static void remember(const struct stat *st)
{
	seen.known = 1;
	seen.st = *st;
}

static int same_file(const struct stat *st)
{
	const struct stat *o = &seen.st;

	return seen.known && st->st_dev == o->st_dev &&
	       st->st_ino == o->st_ino && st->st_size == o->st_size &&
	       st->st_mtim.tv_sec == o->st_mtim.tv_sec &&
	       st->st_mtim.tv_nsec == o->st_mtim.tv_nsec &&
	       st->st_ctim.tv_sec == o->st_ctim.tv_sec &&
	       st->st_ctim.tv_nsec == o->st_ctim.tv_nsec;
}

static const char *state_path(void)
{
	const char *path = getenv("CAMSIM_STATE");

	return path && *path ? path : NULL;
}

/*
 * Whether the state file holds a value for c: one VIDIOC_G_CTRL reads and
 * VIDIOC_S_CTRL writes. A button or a control class has none.
 */
int sim_keeps_value(const struct sim_control *c)
{
	return sim_is_int(c) && c->type != V4L2_CTRL_TYPE_BUTTON &&
	       c->type != V4L2_CTRL_TYPE_CTRL_CLASS;
}

/* value ID VALUE: a value the control can hold, as the fixture has it. */
static void read_value(struct sim_cursor *cur)
{
	uint32_t id = sim_field_u32(cur, "ID");
	struct sim_control *c = sim_find_control(id);
	int64_t value = sim_field_value(
		cur, c ? c->type : V4L2_CTRL_TYPE_INTEGER64, "VALUE");
	const char *error;
	char buf[160];

	sim_expect_end(cur);
	if (!c)
		return;
	if (!sim_keeps_value(c))
		sim_die(cur->file, cur->line,
			"control 0x%08x (type %u) has no value a state file "
			"keeps",
			id, c->type);
	error = sim_camera.quirks & QUIRK_UNCHECKED_RANGES
			? NULL
			: sim_value_error(c, value, buf, sizeof(buf));
	if (error)
		sim_die(cur->file, cur->line, "control 0x%08x: %s", id, error);
	c->value = value;
}

/*
 * Ids the fixture does not define, and a crop window when it has none, are
 * ignored: they come from another recording, and cannot be reached anyway.
 * A file without a version line is of version 1, which had none.
 */
void sim_read_state(FILE *stream, const char *name)
{
	char buf[SIM_MAX_LINE];
	struct sim_cursor cur = {NULL, name, 0, 0};
	const char *keyword;
	struct fix_window window;
	int first = 1;

	while (sim_read_line(stream, buf, &cur)) {
		keyword = sim_next_field(&cur);
		if (!keyword || keyword[0] == '#')
			continue;
		switch (fix_keyword(keyword)) {
		case KW_VERSION:
			if (!first)
				sim_die(name, cur.line,
					"the version line must come first");
			sim_check_version(&cur, "state file",
					  FIX_STATE_VERSION);
			break;
		case KW_CROP:
			sim_field_window(&cur, &window);
			sim_expect_end(&cur);
			if (sim_camera.has_crop)
				sim_camera.crop = window;
			break;
		case KW_VALUE:
			read_value(&cur);
			break;
		default:
			sim_die(name, cur.line, "unknown keyword '%s'",
				keyword);
		}
		first = 0;
	}
}

/* NAME is the file as the user gave it, for messages; PATH opens it. */
void sim_load_state_named(const char *path, const char *name)
{
	struct stat st;
	FILE *stream;

	stream = fopen(path, "r");
	if (!stream) {
		if (errno == ENOENT)
			return;
		sim_die(name, 0, "cannot open: %s", strerror(errno));
	}
	if (fstat(fileno(stream), &st) == 0) {
		if (S_ISDIR(st.st_mode))
			sim_die(name, 0, "a directory, not a state file");
		remember(&st);
	}
	sim_read_state(stream, name);
	fclose(stream);
}

void sim_load_state(const char *path)
{
	sim_load_state_named(path, path);
}

/* Called before each request: what other processes wrote is seen. */
void sim_refresh_state(void)
{
	const char *path = state_path();
	struct stat st;

	if (path && stat(path, &st) == 0 && !same_file(&st))
		sim_load_state(path);
}

/*
 * A file of the state's own, opened without following a link and without
 * waiting on a FIFO: anything but a regular file there ends the program.
 */
static int open_regular(const char *path, int flags)
{
	struct stat st;
	int fd = sim_real_open(
		path, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);

	if (fd < 0)
		sim_die(path, 0, "cannot open: %s", strerror(errno));
	if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode))
		sim_die(path, 0, "cannot open: not a regular file");
	return fd;
}

/*
 * Written to a new file and renamed over the old one, so never half; a
 * file the user may not write, or that is no regular file, is left alone.
 */
static void write_state(const char *path)
{
	static const char header[] = "# camsim state\n";
	static char buf[64 + SIM_MAX_CONTROLS * 32];
	struct fix_text text = {buf, sizeof(buf), sizeof(header) - 1};
	char tmp[4096];
	const struct sim_control *c;
	struct stat st;
	size_t len;
	ssize_t written;
	int i, fd;

	memcpy(buf, header, sizeof(header) - 1);
	fix_put_version(&text, FIX_STATE_VERSION);
	if (sim_camera.has_crop)
		fix_put_crop(&text, &sim_camera.crop);
	for (i = 0; i < sim_camera.n_controls; i++) {
		c = &sim_camera.controls[i];
		if (sim_keeps_value(c))
			fix_put_value(&text, c->id, c->value);
	}
	len = text.len;
	if (len >= sizeof(buf))
		sim_die(path, 0, "state does not fit the buffer");
	if ((size_t)snprintf(tmp, sizeof(tmp), "%s.tmp", path) >= sizeof(tmp))
		sim_die(path, 0, "path too long");
	fd = open_regular(tmp, O_WRONLY | O_CREAT | O_TRUNC);
	written = write(fd, buf, len);
	if (written != (ssize_t)len)
		sim_die(tmp, 0, "cannot write: %s", strerror(errno));
	if (fstat(fd, &st) == 0)
		remember(&st);
	if (sim_real_close(fd) < 0)
		sim_die(tmp, 0, "cannot write: %s", strerror(errno));
	if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode))
		sim_die(path, 0, "cannot replace: not a regular file");
	if (lstat(path, &st) == 0 && access(path, W_OK) < 0)
		sim_die(path, 0, "cannot replace: %s", strerror(errno));
	if (rename(tmp, path) < 0)
		sim_die(path, 0, "cannot replace: %s", strerror(errno));
}

/*
 * Processes that share a state file take turns on FILE.lock for the whole
 * read, change and write, so that a value another one wrote meanwhile is
 * kept: no write that was answered as done is lost.
 */
static int lock_state(const char *path)
{
	char lock[4096];
	struct flock fl;
	int fd;

	if ((size_t)snprintf(lock, sizeof(lock), "%s.lock", path) >=
	    sizeof(lock))
		sim_die(path, 0, "path too long");
	fd = open_regular(lock, O_RDWR | O_CREAT);
	memset(&fl, 0, sizeof(fl));
	fl.l_type = F_WRLCK;
	fl.l_whence = SEEK_SET;
	while (fcntl(fd, F_SETLKW, &fl) < 0)
		if (errno != EINTR)
			sim_die(lock, 0, "cannot lock: %s", strerror(errno));
	return fd;
}

/*
 * Where the state is written: a symbolic link's target, so that the link
 * stays one and the new file is made in the target's directory.
 */
static const char *write_target(const char *path, char *buf)
{
	struct stat st;

	if (lstat(path, &st) < 0 || !S_ISLNK(st.st_mode))
		return path;
	if (!realpath(path, buf))
		sim_die(path, 0, "cannot follow the link: %s", strerror(errno));
	return buf;
}

/* Runs CHANGE on the camera as the state file has it now, then saves. */
static void change_state(void (*change)(const void *), const void *arg)
{
	char target[PATH_MAX];
	const char *path = state_path();
	int fd;

	if (!path) {
		change(arg);
		return;
	}
	path = write_target(path, target);
	fd = lock_state(path);
	sim_load_state(path);
	change(arg);
	write_state(path);
	sim_real_close(fd);
}

struct value_change {
	struct sim_control *c;
	int32_t value;
};

static void set_value(const void *arg)
{
	const struct value_change *v = arg;

	v->c->value = sim_widen(v->c->type, v->value);
}

void sim_store_value(struct sim_control *c, int32_t value)
{
	struct value_change v = {c, value};

	change_state(set_value, &v);
}

static void set_crop(const void *arg)
{
	const struct fix_window *w = arg;

	sim_camera.crop = *w;
}

void sim_store_crop(const struct fix_window *window)
{
	change_state(set_crop, window);
}
