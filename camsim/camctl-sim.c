// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * camctl-sim: runs a command, typically a script written for the board,
 * with the simulated camera of a recording behind /dev/video2 for every
 * camctl it starts (camctl-sim(1)).
 *
 *   camctl-sim FIXTURE [--state FILE] [--log FILE] -- COMMAND [ARG...]
 *
 * The fixture and the state file are read here first, so that a mistake in
 * them is reported before the command runs. The command gets the library
 * in LD_PRELOAD and the camera's settings in the environment; the library
 * then guards every program the command starts. Without --state the
 * values written live in a state file of the run's own, as a driver keeps
 * them until the board is switched off.
 */
#include "camsim.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* Where the library is, from the directory of this program: beside it in
 * the build tree, at CAMSIM_LIBRARY_FROM_BIN once installed. */
#ifndef CAMSIM_LIBRARY_FROM_BIN
#define CAMSIM_LIBRARY_FROM_BIN "../lib/camctl-sim/libcamsim.so"
#endif

int sim_real_open(const char *path, int flags, mode_t mode)
{
	return open(path, flags, mode);
}

int sim_real_close(int fd)
{
	return close(fd);
}

void sim_log(const char *fmt, ...)
{
	(void)fmt; /* the runner answers no requests */
}

static int usage(void)
{
	fputs("Usage: camctl-sim FIXTURE [--state FILE] [--log FILE] -- "
	      "COMMAND [ARG...]\n",
	      stderr);
	return 2;
}

static _Noreturn void die(const char *what, const char *detail)
{
	fprintf(stderr, "camctl-sim: %s: %s\n", what, detail);
	exit(99);
}

/* PATH made absolute, so that the command may change directory. */
static void absolute(const char *path, char *buf, size_t size)
{
	char cwd[PATH_MAX];
	int n;

	if (path[0] == '/') {
		n = snprintf(buf, size, "%s", path);
	} else {
		if (!getcwd(cwd, sizeof(cwd)))
			die("the current directory", strerror(errno));
		n = snprintf(buf, size, "%s/%s", cwd, path);
	}
	if (n < 0 || (size_t)n >= size)
		die(path, "path too long");
}

/* The library, next to this program or where it is installed. */
static void find_library(char *buf, size_t size)
{
	char self[PATH_MAX], try[PATH_MAX + 64];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	char *slash;

	if (n < 0)
		die("/proc/self/exe", strerror(errno));
	self[n] = '\0';
	slash = strrchr(self, '/');
	if (slash)
		*slash = '\0';
	snprintf(try, sizeof(try), "%s/libcamsim.so", self);
	if (access(try, R_OK) != 0)
		snprintf(try, sizeof(try), "%s/%s", self,
			 CAMSIM_LIBRARY_FROM_BIN);
	if (!realpath(try, buf) || strlen(buf) >= size)
		die(try, "the simulated camera's library is not there");
}

static void put_env(const char *name, const char *value)
{
	if (setenv(name, value, 1) < 0)
		die(name, strerror(errno));
}

/* LD_PRELOAD with the library in front of what it held. */
static void preload(const char *library)
{
	const char *old = getenv("LD_PRELOAD");
	char buf[2 * PATH_MAX];

	if (old && *old)
		snprintf(buf, sizeof(buf), "%s:%s", library, old);
	else
		snprintf(buf, sizeof(buf), "%s", library);
	put_env("LD_PRELOAD", buf);
}

/* The run's own state file, removed with its directory at the end. */
static char own_dir[] = "/tmp/camctl-sim.XXXXXX";
static char own_state[sizeof(own_dir) + 16];

static void remove_own_state(void)
{
	const char *suffixes[] = {"", ".tmp", ".lock"};
	char path[sizeof(own_state) + 8];
	size_t i;

	for (i = 0; i < sizeof(suffixes) / sizeof(suffixes[0]); i++) {
		snprintf(path, sizeof(path), "%s%s", own_state, suffixes[i]);
		unlink(path);
	}
	rmdir(own_dir);
}

/* Runs the command and returns its status, as a shell gives it. */
static int run(char **command)
{
	int status;
	pid_t pid = fork();

	if (pid < 0)
		die("fork", strerror(errno));
	if (pid == 0) {
		execvp(command[0], command);
		fprintf(stderr, "camctl-sim: %s: %s\n", command[0],
			strerror(errno));
		_exit(errno == ENOENT ? 127 : 126);
	}
	signal(SIGINT, SIG_IGN);
	signal(SIGQUIT, SIG_IGN);
	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			die("waitpid", strerror(errno));
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return WEXITSTATUS(status);
}

int main(int argc, char **argv)
{
	char fixture[PATH_MAX], state[PATH_MAX], log[PATH_MAX];
	char library[PATH_MAX], found[PATH_MAX];
	const char *given = NULL, *state_given = NULL;
	struct program_kind kind;
	int i, status;

	state[0] = log[0] = '\0';
	for (i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
		if (strcmp(argv[i], "--state") == 0 && i + 1 < argc)
			absolute(state_given = argv[++i], state, sizeof(state));
		else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc)
			absolute(argv[++i], log, sizeof(log));
		else if (argv[i][0] == '-' || given)
			return usage();
		else
			given = argv[i];
	}
	if (!given || i + 1 >= argc)
		return usage();
	argv += i + 1;

	/* What is wrong with the camera is said now, as the library says it
	 * (status 99), not in the middle of the command's output. */
	absolute(given, fixture, sizeof(fixture));
	sim_load_fixture_named(fixture, given);
	if (state[0])
		sim_load_state_named(state, state_given);
	find_library(library, sizeof(library));

	/* The command itself is guarded here: the library is not loaded in
	 * this program. */
	if (sim_guard_init(&kind) < 0)
		kind.class = 0;
	given = sim_search(argv[0], found, sizeof(found));
	if (given && sim_guard(given, &kind, 1))
		return 126;

	put_env("CAMSIM_FIXTURE", fixture);
	if (!state[0]) {
		if (!mkdtemp(own_dir))
			die("/tmp", strerror(errno));
		snprintf(own_state, sizeof(own_state), "%s/state", own_dir);
		snprintf(state, sizeof(state), "%s", own_state);
	}
	put_env("CAMSIM_STATE", state);
	if (log[0])
		put_env("CAMSIM_LOG", log);
	else
		unsetenv("CAMSIM_LOG");
	preload(library);
	status = run(argv);
	if (own_state[0])
		remove_own_state();
	return status;
}
