// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * Auto clusters, as v4l2_ctrl_auto_cluster makes them: an auto control
 * (autogain, say) and the controls it sets while it is on (gain). While
 * the auto control is at its manual value the others are active; at any
 * other value the framework marks them inactive, and volatile when the
 * driver reads them from the device then. The flags follow the value the
 * auto control has now, so a write to it changes what queries report.
 */
#include "camsim.h"

#include <linux/videodev2.h>

#define AUTO_FLAGS (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_VOLATILE)

static struct sim_control *need_control(struct sim_cursor *cur, uint32_t id)
{
	return sim_defined_control(cur, id, "auto-cluster names");
}

/*
 * auto-cluster AUTO MANUAL FLAGS CONTROL...: the framework's manual value
 * is a byte within the auto control's range, and a control is in one
 * cluster at most.
 */
void sim_parse_auto_cluster(struct sim_cursor *cur)
{
	struct fix_cluster *cl;
	const struct sim_control *master;
	struct sim_control *c;
	const char *field;

	sim_need_room(cur, sim_camera.n_clusters, SIM_MAX_CLUSTERS,
		      "auto-cluster lines");
	cl = &sim_camera.clusters[sim_camera.n_clusters];
	cl->id = sim_field_u32(cur, "AUTO");
	master = need_control(cur, cl->id);
	if (!sim_is_int(master) || master->cluster)
		sim_die(cur->file, cur->line,
			"control 0x%08x cannot be an auto control", cl->id);
	cl->manual = sim_field_value(cur, master->type, "MANUAL");
	if (cl->manual < 0 || cl->manual > 255 ||
	    cl->manual < master->minimum || cl->manual > master->maximum)
		sim_die(cur->file, cur->line,
			"MANUAL %lld: not a byte within the range of 0x%08x",
			(long long)cl->manual, cl->id);
	cl->flags = sim_field_u32(cur, "FLAGS");
	if (cl->flags != V4L2_CTRL_FLAG_INACTIVE && cl->flags != AUTO_FLAGS)
		sim_die(cur->file, cur->line,
			"FLAGS 0x%04x: an auto cluster's are 0x%04x or 0x%04x",
			cl->flags, V4L2_CTRL_FLAG_INACTIVE, AUTO_FLAGS);
	cl->n_members = 0;
	while ((field = sim_next_field(cur))) {
		sim_need_room(cur, cl->n_members, FIX_MAX_MEMBERS,
			      "controls in an auto cluster");
		cl->members[cl->n_members] =
			sim_parse_u32(cur, field, "CONTROL");
		c = need_control(cur, cl->members[cl->n_members]);
		if (c->cluster || c->id == cl->id)
			sim_die(cur->file, cur->line,
				"control 0x%08x is in an auto cluster already",
				c->id);
		cl->n_members++;
		c->cluster = sim_camera.n_clusters + 1;
	}
	if (!cl->n_members)
		sim_die(cur->file, cur->line, "auto-cluster with no CONTROL");
	sim_camera.n_clusters++;
}

/* Whether the auto control of cl is on: not at its manual value. */
static int is_auto(const struct fix_cluster *cl)
{
	const struct sim_control *master = sim_find_control(cl->id);

	return master->value != cl->manual;
}

uint32_t sim_cluster_flags(const struct sim_control *c, uint32_t flags)
{
	const struct fix_cluster *cl;

	if (!c->cluster)
		return flags;
	cl = &sim_camera.clusters[c->cluster - 1];
	flags &= ~cl->flags;
	return is_auto(cl) ? flags | cl->flags : flags;
}

/*
 * The flags each control of a cluster was recorded with are the ones its
 * auto control's recorded value gives it.
 */
void sim_check_clusters(const char *path)
{
	const struct sim_control *c;
	int i;

	for (i = 0; i < sim_camera.n_controls; i++) {
		c = &sim_camera.controls[i];
		if (c->cluster && c->flags != sim_cluster_flags(c, c->flags))
			sim_die(path, c->line,
				"control 0x%08x: FLAGS 0x%04x, but its auto "
				"control's value gives it 0x%04x",
				c->id, c->flags,
				sim_cluster_flags(c, c->flags));
	}
}
