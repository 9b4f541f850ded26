// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The requests a fixture makes fail: its fail lines, and fail-nth, which
 * counts the opens of the node and the requests on it.
 */
#include "camsim.h"

#include <errno.h>

/* Called once for each open of the node and each request on it. */
void sim_count_request(void)
{
	sim_camera.requests_seen++;
}

int sim_is_subdevice(void)
{
	int i;

	for (i = 0; i < sim_camera.n_faults; i++)
		if (sim_camera.faults[i].request == REQ_QUERYCAP)
			return sim_camera.faults[i].error == ENOTTY;
	return 0;
}

int sim_nth_fault(void)
{
	if (sim_camera.fail_nth &&
	    sim_camera.requests_seen == sim_camera.fail_nth)
		return sim_camera.fail_nth_error;
	return 0;
}

/* fail-nth decides first, then the first fault line that matches. */
int sim_fault_error(enum fix_request request, uint32_t id, uint32_t index)
{
	const struct sim_fault *f;
	int i, error = sim_nth_fault();

	if (error)
		return error;
	for (i = 0; i < sim_camera.n_faults; i++) {
		f = &sim_camera.faults[i];
		if (f->request == request && (!f->has_id || f->id == id) &&
		    (!f->has_index || f->index == index))
			return f->error;
	}
	return 0;
}
