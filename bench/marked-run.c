// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Runs a program as posix_spawn does (vfork, exec, wait), with its output
 * thrown away, and marks each run for bench/count-plugin.c: the start marker
 * comes just before the vfork, the stop marker just after the wait has
 * reaped the child. The child shares the harness's memory until its exec,
 * so the window holds the program's own start, work and exit and the
 * kernel's least cost of making and reaping a process, and not the copying
 * of the harness's pages that a fork would add. Between the markers the
 * harness makes exactly two system calls, the vfork (clone) and the wait
 * (wait4), and its child only the execve: all three are made directly, so
 * that no C library work of the harness's falls into the window.
 *
 *   marked-run WARM RUNS PROGRAM [ARG...]
 *
 * WARM runs without markers come first, so that the program's pages are in
 * memory. Then for each of the RUNS marked runs one line:
 *
 *   run I status S minflt F
 *
 * with the child's exit status (or 128 + its signal) and the minor page
 * faults the kernel counted for it (wait4's rusage).
 */
#define _GNU_SOURCE /* CLONE_VM, CLONE_VFORK */
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define MAX_RUNS 100

/* The markers bench/count-plugin.c looks for. */
#define MARK_START() __asm__ volatile("orr r10, r10, r10" : : : "memory")
#define MARK_STOP()  __asm__ volatile("orr r9, r9, r9" : : : "memory")

extern char **environ;

static int statuses[MAX_RUNS];
static long faults[MAX_RUNS];

/*
 * vfork and execve in one piece of assembly: the child runs on the
 * parent's stack until its exec, so it must not touch the stack at all.
 * clone reads r2-r4 only for flags not given here, which leaves r4-r6 to
 * carry execve's arguments into the child. Returns the child's pid, or a
 * negative errno.
 */
static long vfork_exec(char **argv)
{
	register long r0 __asm__("r0") = CLONE_VM | CLONE_VFORK | SIGCHLD;
	register long r1 __asm__("r1") = 0; /* the same stack */
	register char *r4 __asm__("r4") = argv[0];
	register char **r5 __asm__("r5") = argv;
	register char **r6 __asm__("r6") = environ;
	register long r7 __asm__("r7") = SYS_clone;

	__asm__ volatile(
		"svc #0\n\t"
		"cmp r0, #0\n\t"
		"bne 1f\n\t"
		"mov r0, r4\n\t"
		"mov r1, r5\n\t"
		"mov r2, r6\n\t"
		"mov r7, %[execve]\n\t"
		"svc #0\n\t"
		"mov r0, #127\n\t"
		"mov r7, %[exit]\n\t"
		"svc #0\n"
		"1:"
		: "+r"(r0), "+r"(r1), "+r"(r7)
		: "r"(r4), "r"(r5),
		  "r"(r6), [execve] "i"(SYS_execve), [exit] "i"(SYS_exit_group)
		: "r2", "memory", "cc");
	return r0;
}

/* One run of ARGV; returns its status as a shell gives it, or -1. */
static int run_once(char **argv, int marked, long *minflt)
{
	struct rusage usage;
	int status;
	long pid;

	if (marked)
		MARK_START();
	pid = vfork_exec(argv);
	if (pid < 0)
		return -1;
	if (syscall(SYS_wait4, pid, &status, 0, &usage) != pid)
		return -1;
	if (marked)
		MARK_STOP();
	*minflt = usage.ru_minflt;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char **argv)
{
	int warm, runs, i, null_fd, saved_out;
	long minflt;

	if (argc < 4) {
		fprintf(stderr,
			"usage: marked-run WARM RUNS PROGRAM [ARG...]\n");
		return 2;
	}
	warm = atoi(argv[1]);
	runs = atoi(argv[2]);
	if (warm < 0 || runs < 1 || runs > MAX_RUNS) {
		fprintf(stderr, "marked-run: RUNS must be 1 to %d\n", MAX_RUNS);
		return 2;
	}
	null_fd = open("/dev/null", O_WRONLY);
	saved_out = dup(1);
	if (null_fd < 0 || saved_out < 0 || dup2(null_fd, 1) < 0 ||
	    dup2(null_fd, 2) < 0) {
		perror("marked-run: /dev/null");
		return 2;
	}
	for (i = 0; i < warm + runs; i++) {
		int status = run_once(argv + 3, i >= warm, &minflt);

		if (status < 0)
			return 2; /* standard error is /dev/null by now */
		if (i >= warm) {
			statuses[i - warm] = status;
			faults[i - warm] = minflt;
		}
	}
	if (dup2(saved_out, 1) < 0)
		return 2;
	for (i = 0; i < runs; i++)
		printf("run %d status %d minflt %ld\n", i + 1, statuses[i],
		       faults[i]);
	return 0;
}
