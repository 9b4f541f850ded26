// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * A stand-in for a camctl that the simulated camera cannot get into, built
 * static by the tests: it opens the device as camctl does and says what it
 * got, so a test sees whether the real node was reached.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(void)
{
	int fd = open("/dev/video2", O_RDWR);

	printf("opened /dev/video2: %s\n", fd < 0 ? "no" : "yes");
	return 0;
}
