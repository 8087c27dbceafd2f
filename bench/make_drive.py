#!/usr/bin/env python3
"""Lays out a benchmark drive: each data directory holds ENTRIES entries,
half of them matching its pattern, the other half .TXT files."""
import os
import sys

root, entries = sys.argv[1], int(sys.argv[2])
for directory, extension in (("qel/dm", "DOC"), ("qel/mail", "MAL"), ("qel/idx", "IDX")):
    path = os.path.join(root, directory)
    os.makedirs(path, exist_ok=True)
    for i in range(entries):
        name = "F%07d.%s" % (i, extension if i % 2 == 0 else "TXT")
        open(os.path.join(path, name), "w").close()
