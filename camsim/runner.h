// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/* The parts of camctl-sim that the library does not share. */
#ifndef CAMSIM_RUNNER_H
#define CAMSIM_RUNNER_H

#include "camsim.h"

#include <sys/stat.h>

/* The status of a run that cannot be shut off from the device. */
#define RUNNER_NO_BARRIER 98
/* The status of a file of the camera that is refused or unusable. */
#define RUNNER_BAD_FILE 99

/*
 * The barrier (barrier.c). barrier_enter moves this process into a user
 * and mount namespace of its own where /dev holds stand-ins for every V4L2
 * node, /dev/video2 among them; -1 with errno, and *step naming what
 * failed. barrier_start starts COMMAND in a new PID namespace, under a
 * small init, without any capability; it returns the init's pid and, in
 * *report, what barrier_failed reads once the init has ended: 1, with
 * errno and *step, if the init could not finish the barrier and the
 * command never started.
 */
int barrier_enter(const char **step);
pid_t barrier_start(char **command, int *report, const char **step);
int barrier_failed(int report, const char **step);

/* Starts COMMAND in a child; that child ends with 127 or 126 if it
 * cannot run it (camctl-sim.c). */
_Noreturn void run_command(char **command);
/* Signals for the child's sake: SIGTERM, SIGINT and SIGHUP that a process
 * sent go on to *child (camctl-sim.c). */
void forward_signals(const volatile pid_t *child);
/* Holds those signals back (HOLD 1) or lets them come (0). */
void hold_signals(int hold);

/*
 * The state and log files (files.c): GIVEN, made absolute and its symbolic
 * links followed, into buf; the run ends with status 99 and the reason if
 * the file is not a regular one the user can write (or may create), or is
 * one of the files in OTHERS (a NULL ends them; an empty path is unused).
 */
struct named_file {
	const char *role; /* "the fixture", "the state file" */
	int replaced;	  /* written by renaming a new file over it */
	char path[4096];  /* where it is, made absolute and resolved */
	struct stat st;	  /* st_ino 0: not there (yet) */
};

void check_file(const char *given, struct named_file *file,
		const struct named_file *const *others);
/* PATH made absolute, so that the command may change directory; -1 with
 * errno if it cannot be. */
int absolute_path(const char *path, char *buf, size_t size);

#endif
