/*
 * SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The camctl developers
 *
 * The floor of the board start-up benchmark: a static ARM program that only
 * exits, with no C library to start, so that its time is the kernel's fork,
 * exec and wait alone. Build it without the C library:
 *
 *   arm-linux-gnueabi-gcc -O2 -static -nostdlib -o exit-only exit-only.c
 */

__attribute__((noreturn)) void _start(void)
{
	register long status __asm__("r0") = 0;
	register long number __asm__("r7") = 1; /* exit, in the EABI */

	__asm__ volatile("svc #0" : : "r"(status), "r"(number));
	for (;;)
		;
}
