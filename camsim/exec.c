// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The C library's ways to start a program, each checked by the guard
 * (guard.c) first, so that a camctl that the library could not get into is
 * refused with EPERM instead of reaching this machine's /dev/video2. A
 * shell that runs a user's script starts each command through one of
 * these, and the library is loaded into every dynamic program the script
 * starts, so each camctl of the script is checked wherever it is found and
 * whatever it is called.
 */
#include "camsim.h"

#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

extern char **environ;

typedef int (*execve_fn)(const char *, char *const[], char *const[]);
typedef int (*execv_fn)(const char *, char *const[]);
typedef int (*spawn_fn)(pid_t *, const char *,
			const posix_spawn_file_actions_t *,
			const posix_spawnattr_t *, char *const[],
			char *const[]);

static struct {
	execve_fn execve, execvpe;
	execv_fn execv, execvp;
	spawn_fn posix_spawn, posix_spawnp;
} real;

static struct program_kind kind;
/* The library's file, which LD_PRELOAD names by some path. */
static struct {
	int known;
	dev_t dev;
	ino_t ino;
} self;

static void find(void *fn, const char *name)
{
	void *sym = dlsym(RTLD_NEXT, name);

	memcpy(fn, &sym, sizeof(sym)); /* ISO C has no void * to fn cast */
	if (!sym)
		sim_die("camsim", 0, "libc lacks %s", name);
}

/* Everything is looked up at load time: after fork, only plain calls. */
__attribute__((constructor)) static void init_exec(void)
{
	Dl_info info;
	struct stat st;

	find(&real.execve, "execve");
	find(&real.execvpe, "execvpe");
	find(&real.execv, "execv");
	find(&real.execvp, "execvp");
	find(&real.posix_spawn, "posix_spawn");
	find(&real.posix_spawnp, "posix_spawnp");
	if (sim_guard_init(&kind) < 0)
		kind.class = 0;
	if (dladdr(&kind, &info) && info.dli_fname &&
	    stat(info.dli_fname, &st) == 0) {
		self.known = 1;
		self.dev = st.st_dev;
		self.ino = st.st_ino;
	}
}

/* Whether one of LIST's paths, as the loader splits it, is this library. */
static int names_self(const char *list)
{
	char path[4096];
	struct stat st;
	size_t n;

	while (*list) {
		n = strcspn(list, " :");
		if (n > 0 && n < sizeof(path)) {
			memcpy(path, list, n);
			path[n] = '\0';
			if (stat(path, &st) == 0 && st.st_dev == self.dev &&
			    st.st_ino == self.ino)
				return 1;
		}
		list += n + (list[n] != '\0');
	}
	return 0;
}

/* Whether ENVP's LD_PRELOAD loads this library again, by whatever path:
 * camctl-sim names it by a link of the run's own. */
static int preloaded(char *const envp[])
{
	size_t i;

	if (!self.known)
		return 1; /* where this library is cannot be told */
	for (i = 0; envp && envp[i]; i++)
		if (strncmp(envp[i], "LD_PRELOAD=", 11) == 0)
			return names_self(envp[i] + 11);
	return 0;
}

static int refused(const char *path, char *const envp[])
{
	int error = sim_guard(path, &kind, preloaded(envp));

	if (error)
		errno = error;
	return error;
}

static int refused_search(const char *file, char *const envp[])
{
	char buf[4096];
	const char *path = sim_search(file, buf, sizeof(buf));

	return path && refused(path, envp);
}

EXPORT int execve(const char *path, char *const argv[], char *const envp[])
{
	if (refused(path, envp))
		return -1;
	return real.execve(path, argv, envp);
}

EXPORT int execv(const char *path, char *const argv[])
{
	if (refused(path, environ))
		return -1;
	return real.execv(path, argv);
}

EXPORT int execvpe(const char *file, char *const argv[], char *const envp[])
{
	if (refused_search(file, envp))
		return -1;
	return real.execvpe(file, argv, envp);
}

EXPORT int execvp(const char *file, char *const argv[])
{
	if (refused_search(file, environ))
		return -1;
	return real.execvp(file, argv);
}

/* The list forms: the arguments counted, then gathered on the stack. */
#define GATHER(first, argv, ap)                                                \
	size_t n = 1, i;                                                       \
	va_start(ap, first);                                                   \
	while (va_arg(ap, const char *))                                       \
		n++;                                                           \
	va_end(ap);                                                            \
	char *argv[n + 1];                                                     \
	argv[0] = (char *)first;                                               \
	va_start(ap, first);                                                   \
	for (i = 1; i <= n; i++)                                               \
	argv[i] = va_arg(ap, char *)

EXPORT int execl(const char *path, const char *arg, ...)
{
	va_list ap;
	GATHER(arg, argv, ap);
	va_end(ap);
	return execv(path, argv);
}

EXPORT int execlp(const char *file, const char *arg, ...)
{
	va_list ap;
	GATHER(arg, argv, ap);
	va_end(ap);
	return execvp(file, argv);
}

EXPORT int execle(const char *path, const char *arg, ...)
{
	va_list ap;
	char *const *envp;
	GATHER(arg, argv, ap);
	envp = va_arg(ap, char *const *);
	va_end(ap);
	return execve(path, argv, envp);
}

EXPORT int posix_spawn(pid_t *pid, const char *path,
		       const posix_spawn_file_actions_t *actions,
		       const posix_spawnattr_t *attr, char *const argv[],
		       char *const envp[])
{
	int error = sim_guard(path, &kind, preloaded(envp));

	if (error)
		return error;
	return real.posix_spawn(pid, path, actions, attr, argv, envp);
}

EXPORT int posix_spawnp(pid_t *pid, const char *file,
			const posix_spawn_file_actions_t *actions,
			const posix_spawnattr_t *attr, char *const argv[],
			char *const envp[])
{
	char buf[4096];
	const char *path = sim_search(file, buf, sizeof(buf));
	int error = path ? sim_guard(path, &kind, preloaded(envp)) : 0;

	if (error)
		return error;
	return real.posix_spawnp(pid, file, actions, attr, argv, envp);
}
