// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Times how long a program takes to start, run and be reaped, as a shell on
 * the board would run it: fork, exec, wait, N times in a row, with its output
 * thrown away.
 *
 *   spawn-time N PROGRAM [ARG...]
 *
 * Prints one line: "runs N failed F mean_us M median_us D min_us L", where a
 * run failed when it did not exit with status 0.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_RUNS 1000

static long long samples[MAX_RUNS];

static long long now_ns(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int compare(const void *a, const void *b)
{
	long long x = *(const long long *)a, y = *(const long long *)b;

	return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
	int runs, failed = 0, i, null_fd;
	long long sum = 0;

	if (argc < 3) {
		fprintf(stderr, "usage: spawn-time N PROGRAM [ARG...]\n");
		return 2;
	}
	runs = atoi(argv[1]);
	if (runs < 1 || runs > MAX_RUNS) {
		fprintf(stderr, "spawn-time: N must be 1 to %d\n", MAX_RUNS);
		return 2;
	}
	null_fd = open("/dev/null", O_WRONLY);
	if (null_fd < 0) {
		perror("/dev/null");
		return 2;
	}
	for (i = 0; i < runs; i++) {
		long long start = now_ns();
		int status;
		pid_t pid = fork();

		if (pid < 0) {
			perror("fork");
			return 2;
		}
		if (pid == 0) {
			dup2(null_fd, 1);
			dup2(null_fd, 2);
			execv(argv[2], argv + 2);
			_exit(127);
		}
		if (waitpid(pid, &status, 0) < 0) {
			perror("waitpid");
			return 2;
		}
		samples[i] = now_ns() - start;
		sum += samples[i];
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
			failed++;
	}
	qsort(samples, runs, sizeof(samples[0]), compare);
	printf("runs %d failed %d mean_us %lld median_us %lld min_us %lld\n",
	       runs, failed, sum / runs / 1000, samples[runs / 2] / 1000,
	       samples[0] / 1000);
	return 0;
}
