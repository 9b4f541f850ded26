// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#include <linux/videodev2.h>

#include "app/options.h"
#include "camera/control.h"
#include "camera/crop.h"
#include "camera/listing.h"
#include "device/device.h"
#include "output/output.h"

int main(int argc, char **argv)
{
	reserve_standard_streams();

	// As GNU programs answer them, but only as the one argument: anywhere
	// else they are unknown options, as every other long option is.
	if (argc == 2 && answer_gnu_option(argv[0], argv[1]))
		end_run();

	options opts = {};
	if (argc == 1 || !parse_options(argc, argv, &opts)) {
		print_usage(argv[0]);
		fail_run();
	}

	// Opened whenever the command line was right, even with nothing to do.
	open_device();

	v4l2_crop crop = {};
	crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;

	// A fixed order, whatever the order of the options: the window shown
	// is the one before it is set.
	if (opts.requests & REQ_SHOW_CROP)
		show_crop(&crop);
	if (opts.requests & REQ_SET_CROP)
		set_crop(&crop, opts.width, opts.height);
	if (opts.requests & REQ_LIST)
		list_controls();
	if (opts.requests & REQ_ID) {
		if (opts.requests & REQ_VALUE)
			set_control(opts.control_id, opts.value);
		else
			get_control(opts.control_id);
	}
	end_run();
}
