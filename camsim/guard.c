// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The guard: a program about to run under the simulated camera that could
 * reach this machine's real /dev/video2 is refused before it starts. That
 * is a program that names /dev/video2 (camctl does, whatever it is called)
 * and that the preload library cannot get into: a static binary, one for
 * another processor or word size, or one started without LD_PRELOAD.
 * Everything here is safe between fork and exec: no stdio, no heap.
 */
#include "camsim.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* ELF identity of a program: word size and processor, and its loader. */
struct program {
	unsigned char class;
	uint16_t machine;
	int dynamic;
};

static int read_at(int fd, void *buf, size_t size, off_t offset)
{
	return pread(fd, buf, size, offset) == (ssize_t)size;
}

/* 0 if fd is not an ELF program; the kernel then runs its interpreter. */
static int read_program(int fd, struct program *p)
{
	union {
		Elf32_Ehdr h32;
		Elf64_Ehdr h64;
	} h;
	Elf64_Phdr ph64;
	Elf32_Phdr ph32;
	uint64_t offset;
	unsigned int n, count, size;

	if (!read_at(fd, &h, sizeof(h.h32), 0) ||
	    memcmp(h.h32.e_ident, ELFMAG, SELFMAG) != 0)
		return 0;
	p->class = h.h32.e_ident[EI_CLASS];
	p->dynamic = 0;
	if (p->class == ELFCLASS64) {
		if (!read_at(fd, &h, sizeof(h.h64), 0))
			return 0;
		p->machine = h.h64.e_machine;
		offset = h.h64.e_phoff;
		count = h.h64.e_phnum;
		size = h.h64.e_phentsize;
	} else {
		p->machine = h.h32.e_machine;
		offset = h.h32.e_phoff;
		count = h.h32.e_phnum;
		size = h.h32.e_phentsize;
	}
	for (n = 0; n < count && n < 256; n++) {
		if (p->class == ELFCLASS64) {
			if (!read_at(fd, &ph64, sizeof(ph64),
				     (off_t)(offset + (uint64_t)n * size)))
				break;
			p->dynamic |= ph64.p_type == PT_INTERP;
		} else {
			if (!read_at(fd, &ph32, sizeof(ph32),
				     (off_t)(offset + (uint64_t)n * size)))
				break;
			p->dynamic |= ph32.p_type == PT_INTERP;
		}
	}
	return 1;
}

/* Whether the file holds the bytes of the device's path. */
static int names_device(int fd)
{
	static const char needle[] = SIM_DEVICE_PATH;
	const size_t keep = sizeof(needle) - 2;
	char buf[4096 + sizeof(needle)];
	size_t have = 0, i;
	ssize_t got;
	off_t at = 0;

	for (;;) {
		got = pread(fd, buf + have, sizeof(buf) - have, at);
		if (got <= 0)
			return 0;
		at += got;
		have += (size_t)got;
		for (i = 0; i + sizeof(needle) - 1 <= have; i++)
			if (memcmp(buf + i, needle, sizeof(needle) - 1) == 0)
				return 1;
		/* The last bytes may begin the path: keep them. */
		if (have > keep) {
			memmove(buf, buf + have - keep, keep);
			have = keep;
		}
	}
}

static void say(const char *text)
{
	ssize_t written = write(2, text, strlen(text));

	(void)written; /* the refusal stands even if nobody reads it */
}

/*
 * This machine's own program kind, which the preload library is: the
 * process's own executable (qemu-user shows the emulated one). -1 when it
 * cannot be read; a kind of class 0 then checks no processor.
 */
static int own_program(struct program *self)
{
	int fd = sim_real_open("/proc/self/exe", O_RDONLY | O_CLOEXEC, 0);
	int ok;

	if (fd < 0)
		return -1;
	ok = read_program(fd, self);
	sim_real_close(fd);
	return ok ? 0 : -1;
}

int sim_guard_init(struct program_kind *kind)
{
	struct program self;

	if (own_program(&self) < 0)
		return -1;
	kind->class = self.class;
	kind->machine = self.machine;
	return 0;
}

int sim_guard(const char *path, const struct program_kind *kind, int preloaded)
{
	struct program p;
	const char *why;
	int fd, refused = 0;

	fd = sim_real_open(path, O_RDONLY | O_CLOEXEC, 0);
	if (fd < 0)
		return 0; /* exec fails on its own */
	if (!read_program(fd, &p))
		why = NULL;
	else if (!p.dynamic)
		why = " is linked statically";
	else if (kind->class &&
		 (p.class != kind->class || p.machine != kind->machine))
		why = " is a program for another processor";
	else if (!preloaded)
		why = " would run without the simulated camera in LD_PRELOAD";
	else
		why = NULL;
	if (why && names_device(fd)) {
		say("camctl-sim: ");
		say(path);
		say(why);
		say(": the simulated camera cannot answer it, and it would "
		    "open this machine's real " SIM_DEVICE_PATH
		    ". Run a camctl built for this machine and linked "
		    "dynamically.\n");
		refused = EPERM;
	}
	sim_real_close(fd);
	return refused;
}

/*
 * The file the PATH search of execvp and posix_spawnp finds for FILE, as
 * the C library searches (the default path when PATH is unset), into buf;
 * NULL when none is found, and the start then fails on its own.
 */
const char *sim_search(const char *file, char *buf, size_t size)
{
	const char *path = getenv("PATH");
	const char *dir, *end;
	size_t n, len = strlen(file);

	if (strchr(file, '/'))
		return file;
	if (!path)
		path = "/bin:/usr/bin";
	for (dir = path;; dir = end + 1) {
		end = strchr(dir, ':');
		n = end ? (size_t)(end - dir) : strlen(dir);
		if (n + len + 2 <= size) {
			memcpy(buf, n ? dir : ".", n ? n : 1);
			n = n ? n : 1;
			buf[n] = '/';
			memcpy(buf + n + 1, file, len + 1);
			if (access(buf, X_OK) == 0)
				return buf;
		}
		if (!end)
			return NULL;
	}
}
