// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * What the kernel's control framework derives from the controls a driver
 * registers: the lookups of ids and menu items, the private ids, the flags
 * it reports and which requests a control takes.
 */
#include "camsim.h"

#include <stdlib.h>

#include <linux/videodev2.h>

struct sim_control *sim_find_control(uint32_t id)
{
	int i;

	for (i = 0; i < sim_camera.n_controls; i++)
		if (sim_camera.controls[i].id == id)
			return &sim_camera.controls[i];
	return NULL;
}

/* Menu items in (id, index) order, as sort_menus leaves them. */
static int menu_order(const void *a, const void *b)
{
	const struct sim_menu *x = a, *y = b;

	if (x->id != y->id)
		return x->id < y->id ? -1 : 1;
	if (x->index != y->index)
		return x->index < y->index ? -1 : 1;
	return 0;
}

struct sim_menu *sim_find_menu(uint32_t id, uint32_t index)
{
	struct sim_menu key;

	key.id = id;
	key.index = index;
	return bsearch(&key, sim_camera.menus, (size_t)sim_camera.n_menus,
		       sizeof(key), menu_order);
}

/* The items in (id, index) order, for sim_find_menu. */
void sim_sort_menus(void)
{
	qsort(sim_camera.menus, (size_t)sim_camera.n_menus,
	      sizeof(sim_camera.menus[0]), menu_order);
}

/*
 * The kernel's is_ptr: a string, a compound control, or an array, which a
 * fixture marks with V4L2_CTRL_FLAG_HAS_PAYLOAD as the driver reports it.
 */
int sim_has_payload(const struct sim_control *c)
{
	return (c->flags & V4L2_CTRL_FLAG_HAS_PAYLOAD) ||
	       c->type == V4L2_CTRL_TYPE_STRING ||
	       c->type >= V4L2_CTRL_COMPOUND_TYPES;
}

/*
 * The size of one element, as VIDIOC_QUERY_EXT_CTRL gives it where no
 * array line says otherwise: 8 bytes for a 64-bit integer, maximum + 1 for
 * a string, 4 for the others.
 */
uint32_t sim_elem_size(const struct sim_control *c)
{
	if (c->type == V4L2_CTRL_TYPE_INTEGER64)
		return 8;
	if (c->type == V4L2_CTRL_TYPE_STRING)
		return (uint32_t)c->maximum + 1;
	return 4;
}

/*
 * What VIDIOC_G_CTRL and VIDIOC_S_CTRL can work on: no payload and not 64
 * bits (the kernel's is_int).
 */
int sim_is_int(const struct sim_control *c)
{
	if (sim_camera.quirks & QUIRK_INT_PAYLOADS)
		return 1;
	return !sim_has_payload(c) && c->type != V4L2_CTRL_TYPE_INTEGER64;
}

/*
 * The flags a driver reports: an auto cluster's follow its auto control,
 * user_flags marks a payload, v4l2_ctrl_new makes a button write-only and
 * v4l2_ctrl_fill a class control read- and write-only.
 */
uint32_t sim_user_flags(const struct sim_control *c)
{
	uint32_t flags = sim_cluster_flags(c, c->flags);

	if (!(sim_camera.quirks & QUIRK_INT_PAYLOADS) && sim_has_payload(c))
		flags |= V4L2_CTRL_FLAG_HAS_PAYLOAD;
	if (sim_camera.quirks & QUIRK_READABLE_BUTTONS)
		return flags;
	if (c->type == V4L2_CTRL_TYPE_BUTTON)
		flags |= V4L2_CTRL_FLAG_WRITE_ONLY |
			 V4L2_CTRL_FLAG_EXECUTE_ON_WRITE;
	else if (c->type == V4L2_CTRL_TYPE_CTRL_CLASS)
		flags |= V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
	return flags;
}

/* A driver-private control of the user class (V4L2_CTRL_DRIVER_PRIV). */
static int is_private(const struct sim_control *c)
{
	return V4L2_CTRL_ID2WHICH(c->id) == V4L2_CTRL_CLASS_USER &&
	       V4L2_CTRL_DRIVER_PRIV(c->id) && sim_is_int(c);
}

/* An id from V4L2_CID_PRIVATE_BASE up, its flag bits dropped. */
static int in_private_range(uint32_t id)
{
	return !(sim_camera.quirks & QUIRK_LITERAL_IDS) &&
	       (id & V4L2_CTRL_ID_MASK) >= V4L2_CID_PRIVATE_BASE;
}

/*
 * The control an id reaches, as the framework's find_ref finds it: the
 * flag bits are dropped, and an id from V4L2_CID_PRIVATE_BASE up is the
 * n-th private control in id order.
 */
struct sim_control *sim_lookup(uint32_t id)
{
	uint32_t n;

	if (sim_camera.quirks & QUIRK_LITERAL_IDS)
		return sim_find_control(id);
	if (!in_private_range(id))
		return sim_find_control(id & V4L2_CTRL_ID_MASK);
	n = (id & V4L2_CTRL_ID_MASK) - V4L2_CID_PRIVATE_BASE;
	if (n >= (uint32_t)sim_camera.n_private)
		return NULL;
	return &sim_camera.controls[sim_camera.private_controls[n]];
}

/*
 * The control whose record a query for id gets, its own or an alias's, and
 * the id the record carries: the control's, except that an id of the
 * private range keeps the id asked for (without its flag bits).
 */
const struct sim_control *sim_query_answer(uint32_t id, uint32_t *answer_id)
{
	const struct sim_control *c = sim_lookup(id);
	int i;

	if (c) {
		*answer_id =
			in_private_range(id) ? id & V4L2_CTRL_ID_MASK : c->id;
		return c;
	}
	for (i = 0; !c && i < sim_camera.n_aliases; i++)
		if (sim_camera.aliases[i].id == id)
			c = sim_find_control(sim_camera.aliases[i].control);
	if (c)
		*answer_id = c->id;
	return c;
}

/*
 * The framework keeps its controls sorted by id; V4L2_CID_PRIVATE_BASE + n
 * counts the private ones in that order. No framework driver has a control
 * at an id from V4L2_CID_PRIVATE_BASE up: one there could never be reached.
 */
void sim_index_private(const char *path)
{
	const struct sim_control *c = sim_camera.controls;
	int i, k, n = 0;

	for (i = 0; i < sim_camera.n_controls; i++) {
		if (!(sim_camera.quirks & QUIRK_LITERAL_IDS) &&
		    c[i].id >= V4L2_CID_PRIVATE_BASE)
			sim_die(path, 0,
				"control 0x%08x is at a private id, which "
				"only 'quirk literal-ids' answers",
				c[i].id);
		if (!is_private(&c[i]))
			continue;
		for (k = n; k > 0 &&
			    c[sim_camera.private_controls[k - 1]].id > c[i].id;
		     k--)
			sim_camera.private_controls[k] =
				sim_camera.private_controls[k - 1];
		sim_camera.private_controls[k] = i;
		n++;
	}
	sim_camera.n_private = n;
}
