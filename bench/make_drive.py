#!/usr/bin/env python3
"""Lays out a benchmark drive: each data directory holds ENTRIES entries,
half of them matching its pattern, the other half .TXT files, all spelt as
SPELLING says:

  capitals  F0000000.DOC, F0000001.TXT, ...
  lower     f0000000.doc, f0000001.txt, ...
  mixed     each name in one of the 16 spellings of its four letters
            (F0000000.DOC, f0000002.DOC, F0000004.dOC, ...); one entry in
            eight is a second spelling of the name two entries before it,
            so one DOS name in seven has a twin.

Usage: make_drive.py ROOT ENTRIES [capitals|lower|mixed]"""
import os
import sys


def spelt(name, pattern):
    """`name` with its letters in lower case where the bits of `pattern` say,
    the first letter by the lowest bit."""
    out, bit = [], 0
    for c in name:
        if c.isalpha():
            out.append(c.lower() if pattern >> bit & 1 else c)
            bit += 1
        else:
            out.append(c)
    return "".join(out)


def names(entries, extension, spelling):
    for i in range(entries):
        number, pattern = i, (i // 2) % 16
        if spelling == "mixed" and i % 16 >= 14:
            number, pattern = i - 2, ((i - 2) // 2) % 16 ^ 0b0101
        name = "F%07d.%s" % (number, extension if number % 2 == 0 else "TXT")
        if spelling == "lower":
            yield name.lower()
        elif spelling == "mixed":
            yield spelt(name, pattern)
        else:
            yield name


def main():
    root, entries = sys.argv[1], int(sys.argv[2])
    spelling = sys.argv[3] if len(sys.argv) > 3 else "capitals"
    if spelling not in ("capitals", "lower", "mixed"):
        sys.exit("make_drive.py: spelling is capitals, lower or mixed")
    for directory, extension in (("qel/dm", "DOC"), ("qel/mail", "MAL"), ("qel/idx", "IDX")):
        path = os.path.join(root, directory)
        os.makedirs(path, exist_ok=True)
        for name in names(entries, extension, spelling):
            open(os.path.join(path, name), "x").close()


main()
