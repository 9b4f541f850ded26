/*
 * SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The camctl developers
 *
 * A plugin for qemu-system-arm that counts what the guest executes between
 * two marker instructions, which bench/marked-run.c places around each run
 * of a program: the instructions run at user addresses and at kernel
 * addresses, and the system calls (svc instructions at user addresses).
 * Every instruction of the one processor counts, whichever process runs it,
 * so a window holds the kernel's fork, exec, exit and reaping and whatever
 * interrupts fall into it.
 *
 * Each stop marker appends one line to the file named by out=PATH:
 *
 *   window N user U kernel K svc S
 *
 * Built with the host compiler as a shared object:
 *
 *   gcc -O2 -shared -fPIC -o count-plugin.so count-plugin.c
 *   qemu-system-arm ... -plugin ./count-plugin.so,out=counts.txt
 *
 * qemu 7.2 installs no header for its plugin interface, so the part of
 * version 1 of that interface used here is declared below.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* -- qemu's plugin interface, version 1 ----------------------------------- */

typedef uint64_t qemu_plugin_id_t;

typedef struct {
	const char *target_name;
	struct {
		int min;
		int cur;
	} version;
	bool system_emulation;
	union {
		struct {
			int smp_vcpus;
			int max_vcpus;
		} system;
	};
} qemu_info_t;

struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_cb_flags {
	QEMU_PLUGIN_CB_NO_REGS,
	QEMU_PLUGIN_CB_R_REGS,
	QEMU_PLUGIN_CB_RW_REGS,
};

enum qemu_plugin_op {
	QEMU_PLUGIN_INLINE_ADD_U64,
};

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id,
					       struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index,
					    void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
					   qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn,
					    qemu_plugin_vcpu_udata_cb_t cb,
					    enum qemu_plugin_cb_flags flags,
					    void *userdata);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *insn,
						enum qemu_plugin_op op,
						void *ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id,
				    qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *
qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const void *qemu_plugin_insn_data(const struct qemu_plugin_insn *insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn *insn);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
void qemu_plugin_outs(const char *string);

#define EXPORT __attribute__((visibility("default")))

EXPORT int qemu_plugin_version = 1;

/* -- Counting ------------------------------------------------------------- */

/*
 * The markers: ARM instructions that change nothing and that no compiler
 * emits. Found at user addresses only.
 */
#define MARK_START 0xe18aa00au /* orr r10, r10, r10 */
#define MARK_STOP  0xe1899009u /* orr r9, r9, r9 */

/*
 * The ARM926 kernel splits the address space 3G/1G: user space ends where
 * the kernel's modules begin, 16 MiB below its 0xc0000000.
 */
#define USER_END 0xbf000000u

static uint64_t user_insns, kernel_insns, svcs;
static uint64_t start_user, start_kernel, start_svcs;
static bool open_window;
static unsigned long windows;
static FILE *out;

static void on_start(unsigned int vcpu, void *data)
{
	(void)vcpu;
	(void)data;
	start_user = user_insns;
	start_kernel = kernel_insns;
	start_svcs = svcs;
	open_window = true;
}

static void on_stop(unsigned int vcpu, void *data)
{
	(void)vcpu;
	(void)data;
	if (!open_window)
		return;
	open_window = false;
	fprintf(out, "window %lu user %llu kernel %llu svc %llu\n", ++windows,
		(unsigned long long)(user_insns - start_user),
		(unsigned long long)(kernel_insns - start_kernel),
		(unsigned long long)(svcs - start_svcs));
	fflush(out);
}

/*
 * A system call: svc in ARM state (condition other than 1111, bits 27-24
 * 1111), or in Thumb state, a 16-bit instruction 0xdfNN. A conditional svc
 * counts whether its condition holds or not; the C libraries' are not
 * conditional.
 */
static bool is_svc(const uint8_t *bytes, size_t size)
{
	if (size == 2)
		return bytes[1] == 0xdf;
	if (size == 4)
		return (bytes[3] & 0x0f) == 0x0f && (bytes[3] & 0xf0) != 0xf0;
	return false;
}

static uint32_t word(const uint8_t *bytes)
{
	return bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
	       (uint32_t)bytes[3] << 24;
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
	size_t n = qemu_plugin_tb_n_insns(tb), i;

	(void)id;
	for (i = 0; i < n; i++) {
		struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
		const uint8_t *bytes = qemu_plugin_insn_data(insn);
		size_t size = qemu_plugin_insn_size(insn);
		bool user = qemu_plugin_insn_vaddr(insn) < USER_END;

		qemu_plugin_register_vcpu_insn_exec_inline(
			insn, QEMU_PLUGIN_INLINE_ADD_U64,
			user ? &user_insns : &kernel_insns, 1);
		if (!user)
			continue;
		if (is_svc(bytes, size))
			qemu_plugin_register_vcpu_insn_exec_inline(
				insn, QEMU_PLUGIN_INLINE_ADD_U64, &svcs, 1);
		if (size == 4 && word(bytes) == MARK_START)
			qemu_plugin_register_vcpu_insn_exec_cb(
				insn, on_start, QEMU_PLUGIN_CB_NO_REGS, NULL);
		if (size == 4 && word(bytes) == MARK_STOP)
			qemu_plugin_register_vcpu_insn_exec_cb(
				insn, on_stop, QEMU_PLUGIN_CB_NO_REGS, NULL);
	}
}

static void on_exit(qemu_plugin_id_t id, void *data)
{
	(void)id;
	(void)data;
	fclose(out);
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
			       int argc, char **argv)
{
	const char *path = NULL;
	int i;

	for (i = 0; i < argc; i++)
		if (strncmp(argv[i], "out=", 4) == 0)
			path = argv[i] + 4;
	if (!path || !info->system_emulation || info->system.max_vcpus != 1) {
		qemu_plugin_outs("count-plugin: needs out=PATH, and system "
				 "emulation with one processor\n");
		return -1;
	}
	out = fopen(path, "w");
	if (!out) {
		qemu_plugin_outs("count-plugin: cannot open the out= file\n");
		return -1;
	}
	qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
	qemu_plugin_register_atexit_cb(id, on_exit, NULL);
	return 0;
}
