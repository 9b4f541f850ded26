// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * camctl-sim: runs a command, typically a script written for the board,
 * with the simulated camera of a recording behind /dev/video2 for every
 * camctl it starts (camctl-sim(1)).
 *
 *   camctl-sim FIXTURE [--state FILE] [--log FILE] [--preload-only-unsafe]
 *              -- COMMAND [ARG...]
 *
 * The fixture and the state file are read here first, and the files the
 * run writes are checked (files.c), so that a mistake in them is reported
 * before the command runs. The command gets the library in LD_PRELOAD and
 * the camera's settings in the environment; the library answers for the
 * node and guards every program the command starts, and the barrier
 * (barrier.c) keeps every real V4L2 node out of the command's reach. The
 * run's own directory holds a link to the library by a path LD_PRELOAD
 * cannot split and, without --state, the state file, where values written
 * live as a driver keeps them until the board is switched off.
 */
#include "runner.h"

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

static const char usage_text[] =
	"Usage: camctl-sim FIXTURE [--state FILE] [--log FILE] "
	"[--preload-only-unsafe] -- COMMAND [ARG...]\n";

static int usage(void)
{
	fputs(usage_text, stderr);
	return 2;
}

static _Noreturn void die(const char *what, const char *detail)
{
	fprintf(stderr, "camctl-sim: %s: %s\n", what, detail);
	exit(99);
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

/* The run's own directory, removed at the end with what is in it. */
static char own_dir[] = "/tmp/camctl-sim.XXXXXX";
static const char *const own_files[] = {
	"state",
	"state.tmp",
	"state.lock",
	"libcamsim.so",
};

static void own_path(const char *name, char *buf, size_t size)
{
	snprintf(buf, size, "%s/%s", own_dir, name);
}

static void remove_own_dir(void)
{
	char path[sizeof(own_dir) + 16];
	size_t i;

	for (i = 0; i < sizeof(own_files) / sizeof(own_files[0]); i++) {
		own_path(own_files[i], path, sizeof(path));
		unlink(path);
	}
	rmdir(own_dir);
}

/* The library by a path without spaces. */
static void make_own_dir(const char *library, char *link, size_t size)
{
	if (!mkdtemp(own_dir))
		die("/tmp", strerror(errno));
	own_path("libcamsim.so", link, size);
	if (symlink(library, link) < 0) {
		remove_own_dir();
		die(link, strerror(errno));
	}
}

static _Noreturn void no_barrier(const char *step)
{
	const char *why = strerror(errno);

	remove_own_dir();
	fprintf(stderr,
		"camctl-sim: the command cannot be kept from this machine's "
		"cameras (%s: %s); --preload-only-unsafe runs it with the "
		"library alone\n",
		step, why);
	exit(RUNNER_NO_BARRIER);
}

static const volatile pid_t *forward_to;

/* Signals the terminal sent reach the command by themselves. */
static void forward(int sig, siginfo_t *info, void *context)
{
	(void)context;
	if (info->si_code <= 0 && forward_to && *forward_to > 0)
		kill(*forward_to, sig);
}

static const int forwarded[] = {SIGTERM, SIGINT, SIGHUP};

void forward_signals(const volatile pid_t *child)
{
	struct sigaction sa;
	size_t i;

	memset(&sa, 0, sizeof(sa));
	sa.sa_sigaction = forward;
	sa.sa_flags = SA_SIGINFO | SA_RESTART;
	sigemptyset(&sa.sa_mask);
	forward_to = child;
	for (i = 0; i < sizeof(forwarded) / sizeof(forwarded[0]); i++)
		sigaction(forwarded[i], &sa, NULL);
	signal(SIGQUIT, SIG_IGN);
}

void hold_signals(int hold)
{
	sigset_t set;
	size_t i;

	sigemptyset(&set);
	for (i = 0; i < sizeof(forwarded) / sizeof(forwarded[0]); i++)
		sigaddset(&set, forwarded[i]);
	sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, NULL);
}

_Noreturn void run_command(char **command)
{
	size_t i;

	for (i = 0; i < sizeof(forwarded) / sizeof(forwarded[0]); i++)
		signal(forwarded[i], SIG_DFL);
	signal(SIGQUIT, SIG_DFL);
	hold_signals(0);
	execvp(command[0], command);
	fprintf(stderr, "camctl-sim: %s: %s\n", command[0], strerror(errno));
	_exit(errno == ENOENT ? 127 : 126);
}

static volatile pid_t child;

/* The command's status, as a shell gives it. */
static int wait_status(pid_t pid)
{
	int status;

	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			die("waitpid", strerror(errno));
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return WEXITSTATUS(status);
}

static void set_files(const struct named_file *state,
		      const struct named_file *log)
{
	put_env("CAMSIM_STATE", state->path);
	if (log->path[0])
		put_env("CAMSIM_LOG", log->path);
	else
		unsetenv("CAMSIM_LOG");
}

int main(int argc, char **argv)
{
	struct named_file fixture = {"the fixture", 0, "", {0}};
	struct named_file state = {"the state file", 1, "", {0}};
	struct named_file log = {"the log file", 0, "", {0}};
	const struct named_file *const state_others[] = {&fixture, NULL};
	const struct named_file *const log_others[] = {&fixture, &state, NULL};
	const char *given = NULL, *state_given = NULL, *log_given = NULL;
	char library[PATH_MAX], link[PATH_MAX], found[PATH_MAX];
	const char *step;
	struct program_kind kind;
	int i, report = -1, unsafe = 0;
	pid_t pid;

	for (i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
		if (strcmp(argv[i], "--help") == 0) {
			fputs(usage_text, stdout);
			return 0;
		} else if (strcmp(argv[i], "--version") == 0) {
			printf("camctl-sim %s\n", CAMCTL_VERSION);
			return 0;
		}
	}
	for (i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
		if (strcmp(argv[i], "--state") == 0 && i + 1 < argc)
			state_given = argv[++i];
		else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc)
			log_given = argv[++i];
		else if (strcmp(argv[i], "--preload-only-unsafe") == 0)
			unsafe = 1;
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
	if (absolute_path(given, fixture.path, sizeof(fixture.path)) < 0)
		die(given, strerror(errno));
	sim_load_fixture_named(fixture.path, given);
	if (stat(fixture.path, &fixture.st) < 0)
		die(given, strerror(errno));
	if (state_given)
		check_file(state_given, &state, state_others);
	if (log_given)
		check_file(log_given, &log, log_others);
	if (state_given)
		sim_load_state_named(state.path, state_given);
	find_library(library, sizeof(library));

	/* The command itself is guarded here: the library is not loaded in
	 * this program. */
	if (sim_guard_init(&kind) < 0)
		kind.class = 0;
	given = sim_search(argv[0], found, sizeof(found));
	if (given && sim_guard(given, &kind, 1))
		return 126;

	make_own_dir(library, link, sizeof(link));
	if (!state_given)
		own_path("state", state.path, sizeof(state.path));
	forward_signals(&child);
	if (!unsafe && barrier_enter(&step) < 0)
		no_barrier(step);
	put_env("CAMSIM_FIXTURE", fixture.path);
	set_files(&state, &log);
	if (unsafe)
		unsetenv(SIM_NODE_ENV);
	else
		put_env(SIM_NODE_ENV, SIM_DEVICE_PATH);
	preload(link);
	/* A signal waits until there is a command to pass it on to. */
	hold_signals(1);
	if (unsafe) {
		pid = fork();
		if (pid < 0)
			die("fork", strerror(errno));
		if (pid == 0)
			run_command(argv);
	} else if ((pid = barrier_start(argv, &report, &step)) < 0) {
		no_barrier(step);
	}
	child = pid;
	hold_signals(0);
	i = wait_status(pid);
	if (!unsafe && barrier_failed(report, &step))
		no_barrier(step);
	remove_own_dir();
	return i;
}
