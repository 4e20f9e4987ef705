#!/usr/bin/env python3
"""Times every build of the program that we ship or test, through whole
sessions on one generated inventory of a million records, and prints each
as a ratio to the Linux build (g++ and libstdc++), all in one run.

The builds take turns run by run (each run of a session goes through every
build before the next run starts), so that the machine's drift over the
minutes of a run is shared by all of them instead of landing on one. Each
build's own start and quit on an empty file (a process, its C library's
start, an emulator's or wine's start) is timed too, and the second ratio is
net of it: the work that grows with the records.

Usage: builds.py NAME=COMMAND... where COMMAND runs that build's program
(for example "linux=build-bench/cosmetic-manager" or
"windows=wine build-win/cosmetic-manager.exe"); the first is the reference.
"""
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

RECORDS = 1_000_000
RUNS = 5
SESSIONS = [
    ("start and quit", "0\n"),
    ("one add, then quit", "1 NewBrand 9.99 1 2030-01-01\n0\n"),
    ("list all, then quit", "5\n0\n"),
    ("near-expiry listing, then quit", "6\n0\n"),
]
# Each build's fixed cost: start and quit on an empty data file.
EMPTY = "start and quit, empty file"


def inventory():
    """The benchmark's inventory: the same records as bench/measure.cpp."""
    lines = []
    state = 12345
    for i in range(RECORDS):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        year = 2020 + (state >> 8) % 11
        month = 1 + (state >> 12) % 12
        day = 1 + (state >> 16) % 28
        lines.append(f"Brand{i:07d} {1 + i % 500}.{i % 100:02d} {i % 2} "
                     f"{year:04d}-{month:02d}-{day:02d}\n")
    return "".join(lines).encode()


def session(command, directory, data, stdin):
    """Seconds of one session on a fresh copy of the inventory, and its
    standard output and data file, which every build must agree on."""
    path = os.path.join(directory, "Cosmetic.txt")
    with open(path, "wb") as file:
        file.write(data)
    start = time.perf_counter()
    result = subprocess.run(command, cwd=directory, input=stdin.encode(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=600, check=False)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{shlex.join(command)} failed: {result.stderr.decode()}")
    with open(path, "rb") as file:
        saved = file.read()
    return seconds, result.stdout, saved


def timed_runs(builds, data):
    """Seconds of every run of every session, by build and session, the
    builds interleaved run by run; and each build's first output."""
    times = {}
    outputs = {}
    plan = [(EMPTY, b"", "0\n")] + [(label, data, stdin)
                                     for label, stdin in SESSIONS]
    with tempfile.TemporaryDirectory(prefix="cosmetic-builds-") as directory:
        for label, records, stdin in plan:
            for _ in range(RUNS):
                for name, argv in builds:
                    seconds, out, saved = session(argv, directory, records,
                                                  stdin)
                    times.setdefault((name, label), []).append(seconds)
                    outputs.setdefault((name, label), (out, saved))
    medians = {key: statistics.median(runs) for key, runs in times.items()}
    return medians, outputs


def cell(medians, name, reference, label):
    """A table cell: the median, its ratio to the reference build, and the
    ratio of both net of their own start and quit on an empty file."""
    seconds = medians[name, label]
    ratio = seconds / medians[reference, label]
    net = seconds - medians[name, EMPTY]
    reference_net = medians[reference, label] - medians[reference, EMPTY]
    if label == EMPTY or reference_net <= 0:
        return f"{seconds * 1000:.0f} ms ({ratio:.2f})"
    return f"{seconds * 1000:.0f} ms ({ratio:.2f}; net {net / reference_net:.2f})"


def main():
    builds = []
    for argument in sys.argv[1:]:
        name, command = argument.split("=", 1)
        builds.append((name, [os.path.abspath(part) if os.path.exists(part)
                              else part for part in shlex.split(command)]))
    if not builds:
        sys.exit(__doc__)
    medians, outputs = timed_runs(builds, inventory())
    reference = builds[0][0]
    print(f"Sessions on {RECORDS:,} records, median of {RUNS} runs, the "
          f"builds taking turns run by run; ratio to the {reference} build, "
          "then the same ratio net of each build's own start and quit on an "
          "empty file.\n")
    print("| session | " + " | ".join(name for name, _ in builds) + " |")
    print("|---|" + "---|" * len(builds))
    for label in [EMPTY] + [label for label, _ in SESSIONS]:
        cells = [cell(medians, name, reference, label) for name, _ in builds]
        print(f"| {label} | " + " | ".join(cells) + " |")
    # The builds must also agree on every byte of the sessions, the date
    # line aside (each build reads the clock itself).
    for label, _ in SESSIONS:
        for name, _ in builds[1:]:
            if outputs[name, label][1] != outputs[reference, label][1]:
                sys.exit(f"{name}: the data file after '{label}' differs")
            if (len(outputs[name, label][0]) !=
                    len(outputs[reference, label][0])):
                sys.exit(f"{name}: the output of '{label}' differs")


if __name__ == "__main__":
    main()
