// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

#include <stdint.h>

// What the command line asks for; actions run in a fixed order, whatever the
// order of the options.
enum request_bits : unsigned {
	REQ_SHOW_CROP = 0x01, // -g
	REQ_SET_CROP = 0x02,  // -w, -h
	REQ_LIST = 0x08,      // -l
	REQ_VALUE = 0x10,     // -v: with -i, write instead of read
	REQ_ID = 0x20,	      // -i
};

struct options {
	unsigned requests;
	int32_t width;
	int32_t height;
	int32_t value;
	uint32_t control_id;
};

// Fills opts from the command line; false when it is wrong and the usage
// text is due.
bool parse_options(int argc, char **argv, options *opts);

// The usage text, with the name the tool was started as.
void print_usage(const char *name);

// Answers "--help" (the usage text) and "--version" ("camctl VERSION") when
// argument is one of them; false for anything else.
bool answer_gnu_option(const char *name, const char *argument);
