#!/usr/bin/env python3
"""Turns what bench/run.sh gathered into the tables bench/README.md shows.

  report.py catalogues DRIVE QEL_DIR LIMIT_DIR
      names listed by qelstart and by the limit, whether qelstart lists each
      DOS name once and both list the same DOS names
  report.py times JSON...
      medians over every run of every round (hyperfine --export-json files),
      as a table of drive rows and command columns named "COMMAND DRIVE"
  report.py ratios SYNCED JSON...
      the ratios of the medians, from the same files; SYNCED (yes/no) says
      which form of the limit qelstart is held against
  report.py pairs A B JSON...
      one row: the time of command A over command B pair by pair (each
      JSON file one run of each, the order alternating), the median of the
      pairs and their range, against the target for that row
  report.py strace FILE...
      one column per `strace -c` summary (FILE named COMMAND_DRIVE.strace)
  report.py memory NAMES FILE...
      max RSS (median of the runs in each FILE, COMMAND_DRIVE.rss, one
      figure a line) against the empty drive's, and that per name listed in
      the drive's largest directory (NAMES: lines "DRIVE COUNT")
  report.py ssh JSON...
      qelstart and the limit against ls -f on each sshfs drive
  report.py buffer JSON...
      the limit's time and max RSS by the size of its read buffer (commands
      "buffer SIZE"; the figures of max RSS in buffer_SIZE.rss beside JSON)
  report.py callgrind FILE
      instructions of one run of each, from lines "DRIVE QELSTART LIMIT"
  report.py network JSON...
      qelstart and the limit against ls -f on one network mount, by drive
      size (commands "qelstart MOUNT SIZE", "limit ...", "ls-f ...")
  report.py catalogue-names LABEL DRIVE
      whether the catalogues of DRIVE (a capitals drive) list exactly its
      matching names, each once
  report.py sftp LOG...
      the SFTP requests in each sshfs debug log (sftp-COMMAND.log), by kind
  report.py flush JSON...
      the limit's time by what it flushes, and qelstart's, on each drive
      (commands "qelstart DRIVE", "limit-SYNC DRIVE")
"""
import re
import json
import os
import statistics
import sys

CATALOGUES = ("qel/dm/DOCDIR.UTL", "qel/mail/MALDIR.UTL", "qel/idx/IDXDIR.UTL")
DRIVES = ("empty", "capitals", "lower", "mixed")


def names_in(directory):
    names = []
    for catalogue in CATALOGUES:
        with open(os.path.join(directory, catalogue), "rb") as f:
            names += [(catalogue, n) for n in f.read().split(b",")[:-1]]
    return names


def catalogues(drive, qel_dir, limit_dir):
    qel, limit = names_in(qel_dir), names_in(limit_dir)
    once = len(qel) == len(set(qel))
    same = set(qel) == set(limit)
    print("%-9s qelstart %6d names, limit %6d; each DOS name once: %s; same DOS names: %s"
          % (drive, len(qel), len(limit), "yes" if once else "NO", "yes" if same else "NO"))


def run_times(files):
    """Every run's time (s) of each command name, over all rounds; and the
    median of each round."""
    times, rounds = {}, {}
    for path in files:
        for result in json.load(open(path))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
            rounds.setdefault(result["command"], []).append(statistics.median(result["times"]))
    return times, rounds


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return "%.1f–%.1f" % (q[0] * 1000, q[2] * 1000)


def times(files):
    runs, _ = run_times(files)
    commands = []
    for name in runs:
        command = name.rsplit(" ", 1)[0]
        if command not in commands:
            commands.append(command)
    count = min(len(v) for v in runs.values())
    print("Median of the %d runs of each command over all rounds, and the middle half of the runs (ms):" % count)
    print()
    headers = {"limit": "limit, synced", "limit-nosync": "limit, not synced"}
    print("| drive | " + " | ".join(headers.get(c, c) for c in commands) + " |")
    print("|---|" + "---|" * len(commands))
    for drive in DRIVES:
        cells = []
        for command in commands:
            values = runs.get("%s %s" % (command, drive))
            cells.append("%s (%s)" % (ms(statistics.median(values)), quartiles(values)) if values else "")
        print("| %s | %s |" % (drive, " | ".join(cells)))


def ratio(runs, rounds, a, b):
    """Median of a over median of b, and the range of the same ratio round by round."""
    per_round = [x / y for x, y in zip(rounds[a], rounds[b])]
    return statistics.median(runs[a]) / statistics.median(runs[b]), min(per_round), max(per_round)


def ratios(synced, files):
    runs, rounds = run_times(files)
    limit = "limit" if synced == "yes" else "limit-nosync"
    print("qelstart %s its catalogues' data, so it is held against the %s limit."
          % ("flushes" if synced == "yes" else "does not flush", "synced" if synced == "yes" else "unsynced"))
    print()
    print("| ratio | median | rounds | target |")
    print("|---|---|---|---|")
    rows = (
        ("capitals: qelstart / limit", "qelstart capitals", limit + " capitals", "≤ 1.10 (pairs)"),
        ("lower case: qelstart / limit", "qelstart lower", limit + " lower", "≤ 1.10 (pairs)"),
        ("lower case / capitals, qelstart", "qelstart lower", "qelstart capitals", "≤ 1.05 (pairs)"),
        ("mixed: qelstart / limit", "qelstart mixed", limit + " mixed", "≤ 1.10 (pairs; the limit lists twins twice)"),
        ("limit: synced / unsynced, capitals", "limit capitals", "limit-nosync capitals", "none (the cost of the flush)"),
    )
    for label, a, b, target in rows:
        if a in runs and b in runs:
            r, low, high = ratio(runs, rounds, a, b)
            print("| %s | %.2f x | %.2f–%.2f | %s |" % (label, r, low, high, target))


PAIR_TARGETS = {
    ("qelstart capitals", "limit capitals"): "≤ 1.10",
    ("qelstart lower", "limit lower"): "≤ 1.10",
    ("qelstart mixed", "limit mixed"): "≤ 1.10",
    ("qelstart lower", "qelstart capitals"): "≤ 1.05",
    ("qelstart large", "limit large"): "≤ 1.20",
}


def pairs(a, b, files):
    """A row: A over B pair by pair, their median and range, and each one's median time."""
    ratios, times_a, times_b = [], [], []
    for path in files:
        runs = {r["command"]: r["times"][-1] for r in json.load(open(path))["results"]}
        ratios.append(runs[a] / runs[b])
        times_a.append(runs[a])
        times_b.append(runs[b])
    target = PAIR_TARGETS.get((a, b), "")
    print("| %s / %s | %.3f x | %.2f–%.2f | %d | %s | %s | %s |"
          % (a, b, statistics.median(ratios), min(ratios), max(ratios), len(ratios),
             ms(statistics.median(times_a)), ms(statistics.median(times_b)), target))


def label(path, suffix):
    """"qelstart lower" for a file named qelstart_lower.SUFFIX."""
    return os.path.basename(path)[: -len(suffix)].replace("_", " ")


def strace_counts(path):
    counts = {}
    for line in open(path):
        fields = line.split()
        if len(fields) < 5 or not fields[3].isdigit() or fields[-1] == "total":
            continue
        counts[fields[-1]] = int(fields[3])
    return counts


def strace(files):
    columns = [(label(p, ".strace"), strace_counts(p)) for p in files]
    calls = sorted({c for _, counts in columns for c in counts},
                   key=lambda c: (c not in ("getdents64", "write"), -max(k.get(c, 0) for _, k in columns), c))
    print("| call | " + " | ".join(name for name, _ in columns) + " |")
    print("|---|" + "---:|" * len(columns))
    for call in calls:
        print("| %s | %s |" % (call, " | ".join("{:,}".format(k[call]) if call in k else "" for _, k in columns)))
    others = [sum(n for c, n in k.items() if c not in ("getdents64", "write")) for _, k in columns]
    print("| **besides getdents64 and write** | %s |" % " | ".join("**{:,}**".format(n) for n in others))


def rss_runs(path):
    return [int(line) for line in open(path) if line.strip().isdigit()]


def rss(path):
    return statistics.median(rss_runs(path))


def memory(names_file, files):
    figures = {label(p, ".rss"): rss_runs(p) for p in files}
    largest = {}
    for line in open(names_file):
        drive, count = line.split()
        largest[drive] = int(count)
    empty = statistics.median(figures["qelstart empty"]) if "qelstart empty" in figures else None
    print("| run | max RSS, median | lowest–highest | above qelstart on the empty drive | names in its largest directory | above the empty drive a name | target |")
    print("|---|---:|---:|---:|---:|---:|---|")
    for name, runs in figures.items():
        kib = statistics.median(runs)
        drive = name.split(" ", 1)[1]
        above = per_name = target = ""
        if empty is not None and name.startswith("qelstart"):
            above = "{:+,.0f} KiB".format(kib - empty)
            if largest.get(drive):
                per_name = "%.1f bytes" % ((kib - empty) * 1024 / largest[drive])
                target = "≤ 32 bytes"
        print("| %s | {:,.0f} KiB | {:,}–{:,} | %s | %s | %s | %s |".format(kib, min(runs), max(runs))
              % (name, above, "{:,}".format(largest[drive]) if drive in largest else "", per_name, target))


def ssh(files):
    runs, rounds = run_times(files)
    drives = []
    for name in runs:
        drive = name.split(" ", 1)[1]
        if drive not in drives:
            drives.append(drive)
    print("| drive over sshfs | qelstart | limit | ls -f | qelstart / ls -f | rounds | limit / ls -f | target |")
    print("|---|---|---|---|---|---|---|---|")
    for drive in drives:
        a, b, c = "ssh-qelstart " + drive, "ssh-limit " + drive, "ls-f " + drive
        r, low, high = ratio(runs, rounds, a, c)
        print("| %s | %s | %s | %s | %.2f x | %.2f–%.2f | %.2f x | none here (bench/network.sh: ≤ 1.40 x at 2,000, ≤ 1.20 x at 20,000) |"
              % (drive, ms(statistics.median(runs[a])), ms(statistics.median(runs[b])),
                 ms(statistics.median(runs[c])), r, low, high, ratio(runs, rounds, b, c)[0]))


def buffer(files):
    runs, _ = run_times(files)
    print("| read buffer | median | middle half | max RSS |")
    print("|---:|---|---|---:|")
    for name, values in runs.items():
        size = name.split()[1]
        kib = rss(os.path.join(os.path.dirname(files[0]), "buffer_%s.rss" % size))
        print("| %s KiB | %s | %s | {:,.0f} KiB |".format(kib)
              % (int(size) // 1024, ms(statistics.median(values)), quartiles(values)))


def callgrind(path):
    print("| drive | qelstart | limit | qelstart / limit |")
    print("|---|---:|---:|---:|")
    for line in open(path):
        drive, a, b = line.split()
        a, b = int(a.replace(",", "")), int(b.replace(",", ""))
        print("| %s | {:,} | {:,} | %.2f x |".format(a, b) % (drive, a / b))


NETWORK_TARGETS = {20000: "≤ 1.20", 2000: "≤ 1.40"}


def network(files):
    runs, rounds = run_times(files)
    sizes = []
    for name in runs:
        size = int(name.split()[2])
        if size not in sizes:
            sizes.append(size)
    mount = next(iter(runs)).split()[1]
    targets = NETWORK_TARGETS if mount != "ssh-default" else {}  # the targets are for mounts without caches
    print("| %s, entries a directory | qelstart | limit | ls -f | qelstart / ls -f | rounds | limit / ls -f | target |"
          % mount)
    print("|---:|---|---|---|---|---|---|---|")
    for size in sizes:
        a, b, c = ("%s %s %d" % (what, mount, size) for what in ("qelstart", "limit", "ls-f"))
        r, low, high = ratio(runs, rounds, a, c)
        print("| {:,} | %s | %s | %s | %.2f x | %.2f–%.2f | %.2f x | %s |".format(size)
              % (ms(statistics.median(runs[a])), ms(statistics.median(runs[b])), ms(statistics.median(runs[c])),
                 r, low, high, ratio(runs, rounds, b, c)[0], targets.get(size, "none")))


def catalogue_names(label, drive):
    ok = True
    for catalogue in CATALOGUES:
        directory = os.path.join(drive, os.path.dirname(catalogue))
        extension = {"DOCDIR.UTL": ".DOC", "MALDIR.UTL": ".MAL", "IDXDIR.UTL": ".IDX"}[os.path.basename(catalogue)]
        want = sorted(n for n in os.listdir(directory) if n.endswith(extension))
        with open(os.path.join(drive, catalogue)) as f:
            got = f.read().split(",")[:-1]
        ok = ok and sorted(got) == want
    print("catalogues over %s: %s" % (label, "exact" if ok else "NOT EXACT"))


def sftp(files):
    columns = []
    for path in files:
        counts = {}
        for line in open(path):
            found = re.match(r"\[\d+\]\s+([A-Z_]+)", line)
            if found:
                counts[found.group(1)] = counts.get(found.group(1), 0) + 1
        columns.append((os.path.basename(path)[5:-4], counts))
    kinds = sorted({k for _, counts in columns for k in counts}, key=lambda k: -max(c.get(k, 0) for _, c in columns))
    print("| request | " + " | ".join(name for name, _ in columns) + " |")
    print("|---|" + "---:|" * len(columns))
    for kind in kinds:
        print("| %s | %s |" % (kind, " | ".join("{:,}".format(c[kind]) if kind in c else "" for _, c in columns)))
    print("| **all** | %s |" % " | ".join("**{:,}**".format(sum(c.values())) for _, c in columns))


def flush(files):
    runs, rounds = run_times(files)
    drives, commands = [], []
    for name in runs:
        command, drive = name.split()
        if drive not in drives:
            drives.append(drive)
        if command not in commands:
            commands.append(command)
    print("| drive | " + " | ".join(commands) + " | directory flush: limit / limit-data | qelstart / limit |")
    print("|---|" + "---|" * len(commands) + "---|---|")
    for drive in drives:
        cells = [ms(statistics.median(runs["%s %s" % (c, drive)])) for c in commands]
        r, low, high = ratio(runs, rounds, "limit " + drive, "limit-data " + drive)
        q, qlow, qhigh = ratio(runs, rounds, "qelstart " + drive, "limit " + drive)
        print("| %s | %s | %.2f x (%.2f–%.2f) | %.2f x (%.2f–%.2f) |" % (drive, " | ".join(cells), r, low, high, q, qlow, qhigh))


def main():
    what, args = sys.argv[1], sys.argv[2:]
    {"catalogues": lambda: catalogues(*args), "times": lambda: times(args),
     "ratios": lambda: ratios(args[0], args[1:]), "strace": lambda: strace(args), "memory": lambda: memory(args[0], args[1:]), "ssh": lambda: ssh(args),
     "pairs": lambda: pairs(args[0], args[1], args[2:]),
     "callgrind": lambda: callgrind(args[0]), "buffer": lambda: buffer(args), "network": lambda: network(args),
     "catalogue-names": lambda: catalogue_names(*args), "sftp": lambda: sftp(args), "flush": lambda: flush(args)}[what]()


main()
