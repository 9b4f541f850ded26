// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

// The tool's reports on standard output. A line that cannot be written (a
// full disk, a closed descriptor) must not let the run end as a success, so
// every report goes through here and the first failure is remembered.

// printf on standard output.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));

// puts on standard output.
void report_line(const char *text);

// Keeps the standard descriptors taken, so that the camera node can never
// be opened as one of them and receive the report meant for stdout.
void reserve_standard_streams();

// Ends a completed run: status 0, or a failed one when standard output could
// not be written (with a perror line).
[[noreturn]] void end_run();

// Ends a failed run with status 1: every failure of the tool ends here, after
// what it reported.
[[noreturn]] void fail_run();

// Reports a failed system call through perror, after what standard output
// holds so far, and fails the run.
[[noreturn]] void fail_request(const char *what);
