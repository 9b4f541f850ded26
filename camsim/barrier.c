// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The barrier between the command and this machine's cameras. The library
 * answers for /dev/video2 only in programs it is loaded in and only on the
 * paths it sees; the barrier makes sure that nothing else reaches a real
 * V4L2 node either: static programs, env -i, fopen, openat, any spelling.
 *
 * The runner enters a user namespace where it maps only the caller's own
 * uid and gid, and a mount namespace of its own. There /dev is a fresh
 * tmpfs holding bind mounts of the entries that every system has (null,
 * tty, pts, shm and the like) and no other device of the machine; each of
 * its V4L2 nodes (video*, v4l-subdev*, media* and the like) is an empty
 * regular file, and /dev/video2, there or not on the machine, is the run's
 * stand-in file, which the library tells by its identity. The command
 * then starts in a PID namespace, under a small init (pid 1) that
 * mounts a /proc of its own, so that /proc/PID/root of a process outside
 * cannot lead back to the real /dev, and that drops every capability
 * before the command starts: no unmount reveals the nodes, and the mounts
 * that a namespace made later copies are locked by the kernel.
 */
#include "runner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static int write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = write(fd, text, strlen(text));
	close(fd);
	return n == (ssize_t)strlen(text) ? 0 : -1;
}

/* The caller keeps its own uid and gid, and is no one's root. */
static int map_caller(uid_t uid, gid_t gid)
{
	char map[64];

	snprintf(map, sizeof(map), "%u %u 1\n", (unsigned)uid, (unsigned)uid);
	if (write_file("/proc/self/uid_map", map) < 0)
		return -1;
	if (write_file("/proc/self/setgroups", "deny") < 0 && errno != ENOENT)
		return -1;
	snprintf(map, sizeof(map), "%u %u 1\n", (unsigned)gid, (unsigned)gid);
	return write_file("/proc/self/gid_map", map);
}

/* The names the kernel gives V4L2 nodes. */
static int is_v4l2_name(const char *name)
{
	static const char *const prefixes[] = {
		"video", "v4l-subdev", "v4l-touch", "media",
		"radio", "vbi",	       "swradio",
	};
	size_t i;

	for (i = 0; i < sizeof(prefixes) / sizeof(prefixes[0]); i++)
		if (strncmp(name, prefixes[i], strlen(prefixes[i])) == 0)
			return 1;
	return 0;
}

/*
 * What the new /dev takes of the machine's: the devices, folders and links
 * that programs expect on every system, and none of the PC's own hardware,
 * which is not the board's. A PC's /dev has a hundred entries or more, and
 * each would cost the run a file and a mount.
 */
static const char *const kept[] = {
	"null", "zero",	  "full", "random", "urandom", "tty",	 "console",
	"shm",	"mqueue", "fd",	  "stdin",  "stdout",  "stderr", "log",
};

/* An empty regular file: one call. */
static int make_empty(const char *path)
{
	return mknod(path, S_IFREG | 0666, 0);
}

/*
 * One entry of the machine's /dev, which DEV holds open and FROM names
 * (its /proc/self/fd link), at the same name in the new /dev.
 */
static void copy_entry(int dev, const char *from, const char *name)
{
	char source[PATH_MAX], to[PATH_MAX], target[PATH_MAX];
	struct stat st;
	ssize_t n;

	if (fstatat(dev, name, &st, AT_SYMLINK_NOFOLLOW) < 0)
		return;
	snprintf(source, sizeof(source), "%s/%s", from, name);
	snprintf(to, sizeof(to), "/dev/%s", name);
	if (S_ISLNK(st.st_mode)) {
		n = readlinkat(dev, name, target, sizeof(target) - 1);
		if (n >= 0) {
			target[n] = '\0';
			if (symlink(target, to) < 0)
				return;
		}
	} else if (S_ISDIR(st.st_mode)) {
		if (mkdir(to, st.st_mode & 07777) == 0 &&
		    mount(source, to, NULL, MS_BIND | MS_REC, NULL) < 0)
			rmdir(to);
	} else if (make_empty(to) == 0 &&
		   mount(source, to, NULL, MS_BIND, NULL) < 0) {
		unlink(to);
	}
}

/*
 * A devpts of the run's own, where new terminals open: the machine's
 * /dev/ptmx finds no devpts through a bind mount. Where none can be
 * mounted, the machine's, without new terminals.
 */
static void terminals(int dev, const char *from)
{
	if (mkdir("/dev/pts", 0755) == 0 &&
	    mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
		  "newinstance,ptmxmode=0666,mode=0620") == 0 &&
	    symlink("pts/ptmx", "/dev/ptmx") == 0)
		return;
	umount2("/dev/pts", MNT_DETACH);
	rmdir("/dev/pts");
	copy_entry(dev, from, "pts");
	copy_entry(dev, from, "ptmx");
}

/*
 * Every V4L2 node of the machine, by its name, as an empty file; a node by
 * another name is simply not there, as no other device of the PC is.
 */
static void stand_in_nodes(DIR *d)
{
	char to[PATH_MAX];
	struct dirent *e;

	while ((e = readdir(d)) != NULL) {
		/* A node may be a bind mount on a file, as containers pass
		 * devices in: only folders and links are none. */
		if (e->d_type == DT_DIR || e->d_type == DT_LNK ||
		    !is_v4l2_name(e->d_name))
			continue;
		snprintf(to, sizeof(to), "/dev/%s", e->d_name);
		make_empty(to);
	}
}

/*
 * The new /dev: a tmpfs over the machine's, filled from the machine's
 * through a descriptor opened before, with an empty file of its own as
 * /dev/video2. Nothing of it is on a disk, where freeing it as the
 * namespace ends could wait for the disk.
 */
static int build_dev(const char **step)
{
	const unsigned long flags = MS_NOSUID | MS_NOEXEC | MS_NODEV;
	char from[64];
	size_t i;
	DIR *d;

	*step = "/dev";
	d = opendir("/dev");
	if (!d)
		return -1;
	*step = "a tmpfs for /dev";
	if (mount("tmpfs", "/dev", "tmpfs", flags, "mode=755,size=64k") < 0) {
		closedir(d);
		return -1;
	}
	snprintf(from, sizeof(from), "/proc/self/fd/%d", dirfd(d));
	for (i = 0; i < sizeof(kept) / sizeof(kept[0]); i++)
		copy_entry(dirfd(d), from, kept[i]);
	terminals(dirfd(d), from);
	stand_in_nodes(d);
	closedir(d);
	/* The stand-in is opened for writing, as the node is: a mount of
	 * its own keeps it so in a read-only /dev. */
	*step = "the stand-in for " SIM_DEVICE_PATH;
	if ((make_empty(SIM_DEVICE_PATH) < 0 && errno != EEXIST) ||
	    mount(SIM_DEVICE_PATH, SIM_DEVICE_PATH, NULL, MS_BIND, NULL) < 0)
		return -1;
	*step = "/dev, read-only";
	return mount(NULL, "/dev", NULL,
		     MS_REMOUNT | MS_BIND | MS_RDONLY | flags, NULL);
}

int barrier_enter(const char **step)
{
	uid_t uid = getuid();
	gid_t gid = getgid();

	*step = "unshare";
	if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) < 0)
		return -1;
	*step = "the user namespace's maps";
	if (map_caller(uid, gid) < 0)
		return -1;
	*step = "private mounts";
	if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) < 0)
		return -1;
	return build_dev(step);
}

/*
 * No capability left, now or after any exec: the bounding set emptied,
 * root's special treatment off and locked, no new privileges.
 */
static int drop_capabilities(void)
{
	struct __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
	struct __user_cap_data_struct data[2];
	int cap;

	if (prctl(PR_SET_SECUREBITS,
		  SECBIT_NOROOT | SECBIT_NOROOT_LOCKED |
			  SECBIT_NO_SETUID_FIXUP |
			  SECBIT_NO_SETUID_FIXUP_LOCKED |
			  SECBIT_KEEP_CAPS_LOCKED |
			  SECBIT_NO_CAP_AMBIENT_RAISE |
			  SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED,
		  0, 0, 0) < 0)
		return -1;
	/* Every capability the kernel knows, up to the first it does not. */
	for (cap = 0; prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0; cap++)
		;
	if (errno != EINVAL)
		return -1;
	memset(data, 0, sizeof(data));
	if (syscall(SYS_capset, &head, data) < 0)
		return -1;
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

/* What the init failed at, for the runner: an index and an errno. */
static const char *const init_steps[] = {
	"a /proc of its own",
	"dropping capabilities",
	"fork",
};

static _Noreturn void init_failed(int report, int index)
{
	int what[2] = {index, errno};
	ssize_t n = write(report, what, sizeof(what));

	(void)n; /* the runner then sees no answer, and says so */
	_exit(RUNNER_NO_BARRIER);
}

static volatile pid_t command_pid;

/*
 * Pid 1 of the command's namespace: everything left running there ends
 * with it, which is when the command ends.
 */
static _Noreturn void init(char **command, int report)
{
	int status;
	pid_t pid;

	prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
	if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
		  NULL) < 0)
		init_failed(report, 0);
	if (drop_capabilities() < 0)
		init_failed(report, 1);
	forward_signals(&command_pid);
	pid = fork();
	if (pid < 0)
		init_failed(report, 2);
	if (pid == 0) {
		run_command(command);
	}
	command_pid = pid;
	hold_signals(0);
	close(report);
	for (;;) {
		pid = waitpid(-1, &status, 0);
		if (pid == command_pid)
			break;
		if (pid < 0 && errno != EINTR)
			_exit(127);
	}
	if (WIFSIGNALED(status))
		_exit(128 + WTERMSIG(status));
	_exit(WEXITSTATUS(status));
}

pid_t barrier_start(char **command, int *report, const char **step)
{
	int pipe_fds[2];
	pid_t pid;

	*step = "a pipe";
	if (pipe2(pipe_fds, O_CLOEXEC) < 0)
		return -1;
	*step = "fork";
	pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		close(pipe_fds[0]);
		init(command, pipe_fds[1]);
	}
	close(pipe_fds[1]);
	*report = pipe_fds[0];
	return pid;
}

int barrier_failed(int report, const char **step)
{
	int what[2];
	ssize_t n;

	do
		n = read(report, what, sizeof(what));
	while (n < 0 && errno == EINTR);
	close(report);
	if (n == 0)
		return 0;
	*step = n == sizeof(what) && what[0] >= 0 && what[0] < 3
			? init_steps[what[0]]
			: "the namespace's init";
	errno = n == sizeof(what) ? what[1] : EIO;
	return 1;
}
