#!/usr/bin/env python3
"""Adds empty files to a directory of a FAT16 image (one made by mkfs.vfat,
its directories by mmd): the names given on standard input, one a line, in
that order after the directory's present entries. A name in capitals is a
short entry alone; any other gets a long name and, as its short name, its
capitals (so no two names may be the same in capitals). This is what mtools
writes, at the pace a test of tens of thousands of names needs: mcopy looks
through the whole directory for each file it adds.

Usage: fat_add_names.py IMAGE DIRECTORY < NAMES
  DIRECTORY: a path of short names from the root, such as QEL/DM"""
import struct
import sys

DATE = (2026 - 1980) << 9 | 1 << 5 | 1  # 1 January 2026
END = 0xFFFF
DIRECTORY = 0x10
ARCHIVE = 0x20
LONG_NAME = 0x0F


class Image:
    def __init__(self, path):
        self.file = open(path, "r+b")
        boot = self.read(0, 512)
        (self.sector, self.per_cluster, reserved, self.fats, root_entries, total16, _,
         self.fat_sectors) = struct.unpack_from("<HBHBHHBH", boot, 11)
        total = total16 or struct.unpack_from("<I", boot, 32)[0]
        self.fat_at = reserved * self.sector
        self.root_at = self.fat_at + self.fats * self.fat_sectors * self.sector
        self.root_size = root_entries * 32
        self.data_at = self.root_at + -(-self.root_size // self.sector) * self.sector
        self.cluster_size = self.sector * self.per_cluster
        self.clusters = (total * self.sector - self.data_at) // self.cluster_size
        if not 4085 <= self.clusters < 65525 or self.fat_sectors == 0:
            sys.exit("fat_add_names.py: not a FAT16 image")
        self.fat = list(struct.unpack_from("<%dH" % (self.clusters + 2), self.read(self.fat_at, (self.clusters + 2) * 2)))

    def read(self, at, size):
        self.file.seek(at)
        return self.file.read(size)

    def write(self, at, data):
        self.file.seek(at)
        self.file.write(data)

    def cluster_at(self, cluster):
        return self.data_at + (cluster - 2) * self.cluster_size

    def chain(self, cluster):
        clusters = []
        while 2 <= cluster < 0xFFF8:
            clusters.append(cluster)
            cluster = self.fat[cluster]
        return clusters

    def entries(self, clusters):
        """The directory's bytes: the fixed root for no clusters."""
        if not clusters:
            return self.read(self.root_at, self.root_size)
        return b"".join(self.read(self.cluster_at(c), self.cluster_size) for c in clusters)

    def find(self, clusters, short):
        data = self.entries(clusters)
        for at in range(0, len(data), 32):
            entry = data[at:at + 32]
            if entry[0] == 0:
                break
            if entry[:11] == short and entry[11] & DIRECTORY:
                return self.chain(struct.unpack_from("<H", entry, 26)[0])
        sys.exit("fat_add_names.py: no directory %r" % short.decode())

    def grow(self, clusters, count):
        """`count` free clusters, zeroed, chained after `clusters`."""
        free = (c for c in range(2, self.clusters + 2) if self.fat[c] == 0)
        for _ in range(count):
            cluster = next(free, None)
            if cluster is None:
                sys.exit("fat_add_names.py: the image is full")
            self.fat[clusters[-1]] = cluster
            self.fat[cluster] = END
            self.write(self.cluster_at(cluster), bytes(self.cluster_size))
            clusters.append(cluster)

    def save_fat(self):
        data = struct.pack("<%dH" % len(self.fat), *self.fat)
        for copy in range(self.fats):
            self.write(self.fat_at + copy * self.fat_sectors * self.sector, data)


def short_form(name):
    base, _, extension = name.upper().partition(".")
    if not 1 <= len(base) <= 8 or len(extension) > 3:
        sys.exit("fat_add_names.py: %r has no short form" % name)
    return (base.ljust(8) + extension.ljust(3)).encode("ascii")


def checksum(short):
    total = 0
    for byte in short:
        total = ((total & 1) << 7) + (total >> 1) + byte & 0xFF
    return total


def long_entries(name, short):
    """The long-name entries of `name`, as they stand before its short entry."""
    units = list(name.encode("utf-16-le"))
    chars = [units[i] | units[i + 1] << 8 for i in range(0, len(units), 2)]
    pieces = -(-len(chars) // 13)
    chars += [0] if len(chars) % 13 else []
    chars += [0xFFFF] * (pieces * 13 - len(chars))
    entries = []
    for piece in range(pieces, 0, -1):
        part = chars[(piece - 1) * 13:piece * 13]
        order = piece | (0x40 if piece == pieces else 0)
        entries.append(struct.pack("<B5HBBB6HH2H", order, *part[:5], LONG_NAME, 0, checksum(short), *part[5:11], 0,
                                   *part[11:]))
    return entries


def short_entry(short):
    return struct.pack("<11sBBBHHHHHHHI", short, ARCHIVE, 0, 0, 0, DATE, DATE, 0, 0, DATE, 0, 0)


def main():
    image = Image(sys.argv[1])
    clusters = []
    for part in sys.argv[2].strip("/").split("/"):
        clusters = image.find(clusters, short_form(part))
    if not clusters:
        sys.exit("fat_add_names.py: names go into a subdirectory, not the root")
    data = image.entries(clusters)
    used = next((at for at in range(0, len(data), 32) if data[at] == 0), len(data))
    added, shorts = [], set()
    for name in sys.stdin.read().split("\n"):
        if not name:
            continue
        short = short_form(name)
        if short in shorts:
            sys.exit("fat_add_names.py: %r is another name's twin" % name)
        shorts.add(short)
        if name != name.upper():
            added += long_entries(name, short)
        added.append(short_entry(short))
    if used // 32 + len(added) > 65536:
        sys.exit("fat_add_names.py: a FAT directory holds at most 65,536 entries")
    size = used + 32 * len(added)
    image.grow(clusters, max(0, -(-size // image.cluster_size) - len(clusters)))
    new = b"".join(added)
    for index, cluster in enumerate(clusters):
        start, stop = index * image.cluster_size, (index + 1) * image.cluster_size
        if stop > used and start < size:
            piece_from = max(start, used)
            piece_to = min(stop, size)
            image.write(image.cluster_at(cluster) + piece_from - start, new[piece_from - used:piece_to - used])
    image.save_fat()


main()
