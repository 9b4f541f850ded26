// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * What a real driver keeps between runs: the control values and the crop
 * window, in a small text file (format: camctl-fixture(5)).
 */
#include "camsim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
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
 * Ids the fixture does not define, and a crop window when it has none, are
 * ignored: they come from another recording, and cannot be reached anyway.
 * A file without a version line is of version 1, which had none.
 */
void sim_read_state(FILE *stream, const char *name)
{
	char buf[SIM_MAX_LINE];
	struct sim_cursor cur = {NULL, name, 0};
	struct sim_control *c;
	const char *keyword;
	int64_t value;
	uint32_t id, left, top, width, height, version;
	int first = 1;

	while (sim_read_line(stream, buf, &cur)) {
		keyword = sim_next_field(&cur);
		if (!keyword || keyword[0] == '#')
			continue;
		if (strcmp(keyword, "version") == 0) {
			version = sim_field_u32(&cur, "VERSION");
			sim_expect_end(&cur);
			if (!first)
				sim_die(name, cur.line,
					"the version line must come first");
			if (version != SIM_STATE_VERSION)
				sim_die(name, cur.line,
					"state file version %u is not known: "
					"this camsim reads version %d",
					version, SIM_STATE_VERSION);
		} else if (strcmp(keyword, "crop") == 0) {
			left = sim_field_u32(&cur, "LEFT");
			top = sim_field_u32(&cur, "TOP");
			width = sim_field_u32(&cur, "WIDTH");
			height = sim_field_u32(&cur, "HEIGHT");
			sim_expect_end(&cur);
			if (sim_camera.has_crop) {
				sim_camera.crop_left = (int32_t)left;
				sim_camera.crop_top = (int32_t)top;
				sim_camera.crop_width = width;
				sim_camera.crop_height = height;
			}
		} else if (strcmp(keyword, "value") == 0) {
			id = sim_field_u32(&cur, "ID");
			c = sim_find_control(id);
			value = sim_field_value(
				&cur, c ? c->type : V4L2_CTRL_TYPE_INTEGER64,
				"VALUE");
			sim_expect_end(&cur);
			if (c)
				c->value = value;
		} else {
			sim_die(name, cur.line, "unknown keyword '%s'",
				keyword);
		}
		first = 0;
	}
}

void sim_load_state(const char *path)
{
	struct stat st;
	FILE *stream;

	stream = fopen(path, "r");
	if (!stream) {
		if (errno == ENOENT)
			return;
		sim_die(path, 0, "cannot open: %s", strerror(errno));
	}
	if (fstat(fileno(stream), &st) == 0)
		remember(&st);
	sim_read_state(stream, path);
	fclose(stream);
}

/* Called before each request: what other processes wrote is seen. */
void sim_refresh_state(void)
{
	const char *path = state_path();
	struct stat st;

	if (path && stat(path, &st) == 0 && !same_file(&st))
		sim_load_state(path);
}

static size_t append(char *buf, size_t len, size_t size, const char *fmt, ...)
	__attribute__((format(printf, 4, 5)));

static size_t append(char *buf, size_t len, size_t size, const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(buf + len, size - len, fmt, ap);
	va_end(ap);
	if (n < 0 || (size_t)n >= size - len)
		return size;
	return len + (size_t)n;
}

/* Written to a new file and renamed over the old one, so never half. */
static void write_state(const char *path)
{
	static char buf[64 + SIM_MAX_CONTROLS * 32];
	char tmp[4096];
	const struct sim_control *c;
	struct stat st;
	size_t len = 0;
	ssize_t written;
	int i, fd;

	len = append(buf, len, sizeof(buf), "# camsim state\nversion %d\n",
		     SIM_STATE_VERSION);
	if (sim_camera.has_crop)
		len = append(buf, len, sizeof(buf), "crop %d %d %u %u\n",
			     sim_camera.crop_left, sim_camera.crop_top,
			     sim_camera.crop_width, sim_camera.crop_height);
	for (i = 0; i < sim_camera.n_controls; i++) {
		c = &sim_camera.controls[i];
		len = append(buf, len, sizeof(buf), "value 0x%08x %lld\n",
			     c->id, (long long)c->value);
	}
	if (len >= sizeof(buf))
		sim_die(path, 0, "state does not fit the buffer");
	if ((size_t)snprintf(tmp, sizeof(tmp), "%s.tmp", path) >= sizeof(tmp))
		sim_die(path, 0, "path too long");
	fd = sim_real_open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		sim_die(tmp, 0, "cannot create: %s", strerror(errno));
	written = write(fd, buf, len);
	if (written != (ssize_t)len)
		sim_die(tmp, 0, "cannot write: %s", strerror(errno));
	if (fstat(fd, &st) == 0)
		remember(&st);
	if (sim_real_close(fd) < 0 || rename(tmp, path) < 0)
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
	fd = sim_real_open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0)
		sim_die(lock, 0, "cannot open: %s", strerror(errno));
	memset(&fl, 0, sizeof(fl));
	fl.l_type = F_WRLCK;
	fl.l_whence = SEEK_SET;
	while (fcntl(fd, F_SETLKW, &fl) < 0)
		if (errno != EINTR)
			sim_die(lock, 0, "cannot lock: %s", strerror(errno));
	return fd;
}

/* Runs CHANGE on the camera as the state file has it now, then saves. */
static void change_state(void (*change)(const void *), const void *arg)
{
	const char *path = state_path();
	int fd;

	if (!path) {
		change(arg);
		return;
	}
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

	v->c->value = v->value;
}

void sim_store_value(struct sim_control *c, int32_t value)
{
	struct value_change v = {c, value};

	change_state(set_value, &v);
}

static void set_crop(const void *arg)
{
	const struct sim_rect *r = arg;

	sim_camera.crop_left = r->left;
	sim_camera.crop_top = r->top;
	sim_camera.crop_width = r->width;
	sim_camera.crop_height = r->height;
}

void sim_store_crop(int32_t left, int32_t top, uint32_t width, uint32_t height)
{
	struct sim_rect r = {left, top, width, height};

	change_state(set_crop, &r);
}
