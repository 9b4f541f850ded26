// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Runs a program and, when it is about to make its first V4L2 request (an
 * ioctl of type 'V'), holds it there while a shell command runs: the
 * kernel test unplugs the camera between the program's open of the device
 * and its first request so. The program runs as it would without this
 * (its own standard streams, signals passed on) and its exit status is
 * this program's, 128 + N when signal N ends it. PROGRAM is looked
 * for in the PATH.
 *
 *   at-first-request COMMAND PROGRAM [ARG]...
 *
 * Built static for the guest by the kernel test.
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

int main(int argc, char **argv)
{
	int status, sig = 0, held = 0;
	pid_t pid;

	if (argc < 3) {
		fprintf(stderr, "usage: at-first-request COMMAND PROGRAM "
				"[ARG]...\n");
		return 2;
	}
	pid = fork();
	if (pid < 0) {
		perror("fork");
		return 2;
	}
	if (pid == 0) {
		ptrace(PTRACE_TRACEME, 0, NULL, NULL);
		execvp(argv[2], argv + 2);
		perror(argv[2]);
		_exit(127);
	}
	/* Stopped at its exec. */
	if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status))
		return 2;
	/* A later exec (of PROGRAM by env, say) stops as an event of its own
	 * rather than with a SIGTRAP, which would end the program. */
	ptrace(PTRACE_SETOPTIONS, pid, NULL,
	       (void *)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
			PTRACE_O_EXITKILL));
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
		if (status >> 16 == PTRACE_EVENT_EXEC)
			continue;
		if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
			sig = WSTOPSIG(status);
		} else if (!held && is_first_request(pid)) {
			held = 1;
			if (system(argv[1]) != 0)
				fprintf(stderr, "at-first-request: %s failed\n",
					argv[1]);
		}
	}
}
