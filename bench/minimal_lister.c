/* The floor for the catalogue scan: for each data directory, readdir with
 * d_type, a case-blind extension match, names copied into a 512-byte buffer
 * written out when full. No DOS name rules, no capitals, no refusals. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static char buffer[512];
static size_t used;

static void out(int fd, const char *bytes, size_t n)
{
	while (n > 0) {
		size_t room = sizeof buffer - used;
		size_t take = n < room ? n : room;
		memcpy(buffer + used, bytes, take);
		used += take, bytes += take, n -= take;
		if (used == sizeof buffer) {
			if (write(fd, buffer, used) < 0)
				return;
			used = 0;
		}
	}
}

static void list(const char *root, const char *dir, const char *ext, const char *catalogue)
{
	char path[4096];
	snprintf(path, sizeof path, "%s/%s", root, dir);
	DIR *d = opendir(path);
	if (d == NULL)
		return;
	snprintf(path, sizeof path, "%s/%s/%s", root, dir, catalogue);
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
	struct dirent *e;
	used = 0;
	while ((e = readdir(d)) != NULL) {
		size_t n = strlen(e->d_name);
		if (e->d_type != DT_REG || n < 5 || strcasecmp(e->d_name + n - 4, ext) != 0)
			continue;
		out(fd, e->d_name, n);
		out(fd, ",", 1);
	}
	if (used > 0 && write(fd, buffer, used) < 0)
		perror("write");
	close(fd);
	closedir(d);
}

int main(int argc, char **argv)
{
	const char *root = argc > 1 ? argv[1] : ".";
	list(root, "qel/dm", ".doc", "DOCDIR.UTL");
	list(root, "qel/mail", ".mal", "MALDIR.UTL");
	list(root, "qel/idx", ".idx", "IDXDIR.UTL");
	return 0;
}
