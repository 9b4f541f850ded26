// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include "app/options.h"

#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "output/output.h"

static constexpr const char OPTION_STRING[] = "lgr:h:w:i:v:";

// No long options: getopt_long is used because every C library this tool is
// built against moves words that are not options behind the options there,
// so "camctl now -g" shows the crop window on the board as on a PC.
static const option NO_LONG_OPTIONS[] = {{nullptr, 0, nullptr, 0}};

// Decimal as strtol reads it where long is 32 bits: white space and a sign
// are accepted, reading stops at the first non-digit, no digits give 0 and
// anything beyond the 32-bit range gives the nearest limit.
static int32_t parse_decimal(const char *text)
{
	long long number = strtoll(text, nullptr, 10);
	if (number > INT32_MAX)
		return INT32_MAX;
	if (number < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(number);
}

// Hexadecimal as "%x" reads it where unsigned long is 32 bits. Text without
// a hex digit leaves *id as it was; a magnitude beyond 32 bits gives
// 0xffffffff on every platform, as it does on the 32-bit target.
static void parse_hex_id(const char *text, uint32_t *id)
{
	unsigned int scanned;
	if (sscanf(text, "%x", &scanned) != 1)
		return;

	while (isspace(static_cast<unsigned char>(*text)))
		text++;
	bool negative = *text == '-';
	errno = 0;
	unsigned long long magnitude = strtoull(text, nullptr, 16);
	if (negative)
		magnitude = 0 - magnitude;
	if (errno == ERANGE || magnitude > UINT32_MAX)
		*id = UINT32_MAX;
	else
		*id = scanned;
}

bool parse_options(int argc, char **argv, options *opts)
{
	int letter;
	while ((letter = getopt_long(argc, argv, OPTION_STRING, NO_LONG_OPTIONS,
				     nullptr)) != -1) {
		switch (letter) {
		case 'g':
			opts->requests |= REQ_SHOW_CROP;
			break;
		case 'w':
			opts->width = parse_decimal(optarg);
			opts->requests |= REQ_SET_CROP;
			break;
		case 'h':
			opts->height = parse_decimal(optarg);
			opts->requests |= REQ_SET_CROP;
			break;
		case 'l':
			opts->requests |= REQ_LIST;
			break;
		case 'i':
			parse_hex_id(optarg, &opts->control_id);
			opts->requests |= REQ_ID;
			break;
		case 'v':
			opts->value = parse_decimal(optarg);
			opts->requests |= REQ_VALUE;
			break;
		default: // -r, an unknown letter or a missing argument
			return false;
		}
	}
	return true;
}

void print_usage(const char *name)
{
	report("Set crop:      %s -w WIDTH -h HEIGHT\n", name);
	report("Show crop:     %s -g\n", name);
	report("List Controls: %s -l\n", name);
	report("Get Control:   %s -i 0xID\n", name);
	report("Set Control:   %s -i 0xID -v VALUE\n", name);
}

bool answer_gnu_option(const char *name, const char *argument)
{
	if (strcmp(argument, "--help") == 0)
		print_usage(name);
	else if (strcmp(argument, "--version") == 0)
		report("camctl %s\n", CAMCTL_VERSION);
	else
		return false;
	return true;
}
