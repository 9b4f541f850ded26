// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Runs a program and holds it, while a shell command runs, at two points:
 * when it is about to make its first V4L2 request (an ioctl of type 'V'),
 * and when it is about to exit, before its files are closed. An empty
 * command holds nothing at that point. The kernel test unplugs the camera
 * between camctl's open of the device and its first request so, and makes
 * a camctl that the unplugging has failed wait at its exit until the
 * camera is gone: uvcvideo in Linux 6.1 can oops when the last file of a
 * camera is closed while the camera's disconnection is under way.
 *
 *   held-run FIRST EXIT PROGRAM [ARG]...
 *
 * The program runs as it would without this (its own standard streams,
 * signals passed on) and its exit status is this program's, 128 + N when
 * signal N ends it. PROGRAM is looked for in the PATH. Built static for the
 * guest by the kernel test.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static int is_first_request(pid_t pid)
{
	struct __ptrace_syscall_info info;

	if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, (void *)sizeof(info), &info) <
	    0)
		return 0;
	return info.op == PTRACE_SYSCALL_INFO_ENTRY &&
	       info.entry.nr == SYS_ioctl &&
	       ((info.entry.args[1] >> 8) & 0xff) == 'V';
}

static void hold(const char *command)
{
	if (command[0] && system(command) != 0)
		fprintf(stderr, "held-run: %s failed\n", command);
}

int main(int argc, char **argv)
{
	int status, sig = 0;
	int held = !argv[1] || !argv[1][0]; /* at the first request */
	pid_t pid;

	if (argc < 4) {
		fprintf(stderr,
			"usage: held-run FIRST EXIT PROGRAM [ARG]...\n");
		return 2;
	}
	pid = fork();
	if (pid < 0) {
		perror("fork");
		return 2;
	}
	if (pid == 0) {
		ptrace(PTRACE_TRACEME, 0, NULL, NULL);
		execvp(argv[3], argv + 3);
		perror(argv[3]);
		_exit(127);
	}
	/* Stopped at its exec. A later exec (of PROGRAM by env, say) stops as
	 * an event of its own rather than with a SIGTRAP, which would end the
	 * program. */
	if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status))
		return 2;
	ptrace(PTRACE_SETOPTIONS, pid, NULL,
	       (void *)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
			PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
	for (;;) {
		if (ptrace(held ? PTRACE_CONT : PTRACE_SYSCALL, pid, NULL,
			   (void *)(long)sig) < 0) {
			perror("ptrace");
			return 2;
		}
		sig = 0;
		if (waitpid(pid, &status, 0) < 0) {
			perror("waitpid");
			return 2;
		}
		if (WIFEXITED(status))
			return WEXITSTATUS(status);
		if (WIFSIGNALED(status))
			return 128 + WTERMSIG(status);
		if (status >> 16 == PTRACE_EVENT_EXIT) {
			hold(argv[2]);
		} else if (status >> 16 == PTRACE_EVENT_EXEC) {
			continue;
		} else if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
			sig = WSTOPSIG(status);
		} else if (!held && is_first_request(pid)) {
			held = 1;
			hold(argv[1]);
		}
	}
}
