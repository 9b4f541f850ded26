// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * What a real driver keeps between runs: the control values and the crop
 * window, in a small text file (format: FIXTURES.md).
 */
#include "camsim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/*
 * Ids the fixture does not define, and a crop window when it has none, are
 * ignored: they come from an older fixture, and cannot be reached anyway.
 */
void sim_load_state(const char *path)
{
	char buf[SIM_MAX_LINE];
	struct sim_cursor cur = {NULL, path, 0};
	struct sim_control *c;
	const char *keyword;
	uint32_t id, left, top, width, height;
	int32_t value;
	FILE *stream;

	stream = fopen(path, "r");
	if (!stream) {
		if (errno == ENOENT)
			return;
		sim_die(path, 0, "cannot open: %s", strerror(errno));
	}
	while (sim_read_line(stream, buf, &cur)) {
		keyword = sim_next_field(&cur);
		if (!keyword || keyword[0] == '#')
			continue;
		if (strcmp(keyword, "crop") == 0) {
			left = sim_field_u32(&cur, "LEFT");
			top = sim_field_u32(&cur, "TOP");
			width = sim_field_u32(&cur, "WIDTH");
			height = sim_field_u32(&cur, "HEIGHT");
			sim_expect_end(&cur);
			if (!sim_camera.has_crop)
				continue;
			sim_camera.crop_left = (int32_t)left;
			sim_camera.crop_top = (int32_t)top;
			sim_camera.crop_width = width;
			sim_camera.crop_height = height;
		} else if (strcmp(keyword, "value") == 0) {
			id = sim_field_u32(&cur, "ID");
			value = (int32_t)sim_field_u32(&cur, "VALUE");
			sim_expect_end(&cur);
			c = sim_find_control(id);
			if (c)
				c->value = value;
		} else {
			sim_die(path, cur.line, "unknown keyword '%s'",
				keyword);
		}
	}
	fclose(stream);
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
void sim_save_state(void)
{
	static char buf[64 + SIM_MAX_CONTROLS * 32];
	char tmp[4096];
	const char *path = getenv("CAMSIM_STATE");
	const struct sim_control *c;
	size_t len = 0;
	ssize_t written;
	int i, fd;

	if (!path || !*path)
		return;
	len = append(buf, len, sizeof(buf), "# camsim state\n");
	if (sim_camera.has_crop)
		len = append(buf, len, sizeof(buf), "crop %d %d %u %u\n",
			     sim_camera.crop_left, sim_camera.crop_top,
			     sim_camera.crop_width, sim_camera.crop_height);
	for (i = 0; i < sim_camera.n_controls; i++) {
		c = &sim_camera.controls[i];
		len = append(buf, len, sizeof(buf), "value 0x%08x %d\n", c->id,
			     c->value);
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
	if (sim_real_close(fd) < 0 || rename(tmp, path) < 0)
		sim_die(path, 0, "cannot replace: %s", strerror(errno));
}
