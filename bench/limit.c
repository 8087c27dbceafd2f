/* The limit for a run's three catalogues: the least any implementation must
 * do, in one process. For each data directory: read it with getdents64 into
 * a 1 MiB buffer; keep the entries whose name is a valid DOS 8.3 name with the
 * job's extension (letter case aside) and that are regular files (d_type;
 * a stat only for an entry of unknown type or a link); write each name in
 * capitals and a comma through a 64 KiB buffer, one write per full buffer,
 * into a new file in the same directory; flush its data (fdatasync); rename
 * it over the catalogue; flush the directory, so that the rename is on the
 * disk. --no-directory-sync leaves out the directory's flush, --no-sync
 * both flushes, to see what they cost. Twins differing in case are not
 * merged: the capitals and lower-case drives have none. --buffer takes a
 * smaller read buffer (glibc's readdir reads 32 KiB at a time), to see what
 * its size costs in time and memory; --write BYTES a smaller write buffer
 * (512: one write per 512 bytes, as the program's stream buffer alone).
 * Usage: limit [--no-sync] [--no-directory-sync] [--buffer BYTES] [--write BYTES] ROOT */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { READ_BUFFER = 1 << 20, WRITE_BUFFER = 64 * 1024, NAME_MAX_83 = 12 };

static char entries[READ_BUFFER] __attribute__((aligned(8)));
static size_t read_size = READ_BUFFER;
static char out[WRITE_BUFFER + NAME_MAX_83 + 1];
static size_t write_size = WRITE_BUFFER;
static size_t used;

/* For each byte: its capital when it may stand in a DOS name, else 0. */
static unsigned char capital_of[256];

static void fill_capital_table(void)
{
	for (int c = 0x80; c < 256; c++)
		capital_of[c] = (unsigned char)c;
	for (int c = '0'; c <= '9'; c++)
		capital_of[c] = (unsigned char)c;
	for (int c = 'A'; c <= 'Z'; c++)
		capital_of[c] = capital_of[c - 'A' + 'a'] = (unsigned char)c;
	for (const char *p = "!#$%&'()-@^_`{}~"; *p != '\0'; p++)
		capital_of[(unsigned char)*p] = (unsigned char)*p;
}

static void fail(const char *what, const char *path)
{
	fprintf(stderr, "limit: %s %s: ", what, path);
	perror(NULL);
	exit(1);
}

/* Appends `name` in capitals and a comma to the output buffer when it is a
 * valid DOS name with extension `extension` (three capitals); gives whether
 * it did. One walk of the name does the check, the match and the copy. */
static int take_name(const char *name, const char extension[3])
{
	char *to = out + used;
	size_t i = 0;
	unsigned char c;
	while (i < 8 && (c = capital_of[(unsigned char)name[i]]) != 0)
		to[i++] = (char)c;
	if (i == 0 || name[i] != '.')
		return 0;
	to[i] = '.';
	const char *ext = name + i + 1;
	for (int k = 0; k < 3; k++) {
		c = capital_of[(unsigned char)ext[k]];
		if (c != (unsigned char)extension[k])
			return 0;
		to[i + 1 + k] = (char)c;
	}
	if (ext[3] != '\0')
		return 0;
	to[i + 4] = ',';
	used += i + 5;
	return 1;
}

/* Writes out the first write_size bytes once that many are held. */
static void flush_full(int fd, const char *path)
{
	if (used < write_size)
		return;
	if (write(fd, out, write_size) != (ssize_t)write_size)
		fail("write", path);
	used -= write_size;
	memmove(out, out + write_size, used);
}

/* How much is flushed: nothing, the catalogue's data, or that and the directory. */
enum { SYNC_NONE, SYNC_DATA, SYNC_ALL };

static void list(const char *root, const char *directory, const char *extension, const char *catalogue, int sync)
{
	char path[4096], aside[64];
	snprintf(path, sizeof path, "%s/%s", root, directory);
	snprintf(aside, sizeof aside, ".%s.limit", catalogue);
	int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0)
		fail("open", path);
	int fd = openat(dir, aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (fd < 0)
		fail("create", aside);
	used = 0;
	ssize_t n;
	while ((n = getdents64(dir, entries, read_size)) > 0) {
		for (ssize_t at = 0; at < n;) {
			const struct dirent64 *e = (const struct dirent64 *)(entries + at);
			at += e->d_reclen;
			unsigned char type = e->d_type;
			if (type != DT_REG && type != DT_UNKNOWN && type != DT_LNK)
				continue;
			size_t before = used;
			if (!take_name(e->d_name, extension))
				continue;
			if (type != DT_REG) {
				struct stat st;
				if (fstatat(dir, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
					used = before;
					continue;
				}
			}
			flush_full(fd, aside);
		}
	}
	if (n < 0)
		fail("getdents64", path);
	if (used > 0 && write(fd, out, used) != (ssize_t)used)
		fail("write", aside);
	if (sync >= SYNC_DATA && fdatasync(fd) != 0)
		fail("fdatasync", aside);
	if (close(fd) != 0)
		fail("close", aside);
	if (renameat(dir, aside, dir, catalogue) != 0)
		fail("rename", catalogue);
	if (sync == SYNC_ALL && fsync(dir) != 0)
		fail("fsync", path);
	close(dir);
}

int main(int argc, char **argv)
{
	int sync = SYNC_ALL;
	for (; argc > 2 && argv[1][0] == '-'; argc--, argv++) {
		if (strcmp(argv[1], "--no-sync") == 0) {
			sync = SYNC_NONE;
		} else if (strcmp(argv[1], "--no-directory-sync") == 0) {
			sync = SYNC_DATA;
		} else if (strcmp(argv[1], "--buffer") == 0 && argc > 3) {
			read_size = strtoul(argv[2], NULL, 10);
			if (read_size < 4096 || read_size > READ_BUFFER)
				break;
			argc--, argv++;
		} else if (strcmp(argv[1], "--write") == 0 && argc > 3) {
			write_size = strtoul(argv[2], NULL, 10);
			if (write_size < 512 || write_size > WRITE_BUFFER)
				break;
			argc--, argv++;
		} else {
			break;
		}
	}
	if (argc != 2) {
		fprintf(stderr,
			"usage: limit [--no-sync] [--no-directory-sync] [--buffer BYTES] [--write BYTES] ROOT"
			" (read 4096 to %d bytes, write 512 to %d)\n",
			READ_BUFFER, WRITE_BUFFER);
		return 2;
	}
	fill_capital_table();
	list(argv[1], "qel/dm", "DOC", "DOCDIR.UTL", sync);
	list(argv[1], "qel/mail", "MAL", "MALDIR.UTL", sync);
	list(argv[1], "qel/idx", "IDX", "IDXDIR.UTL", sync);
	return 0;
}
