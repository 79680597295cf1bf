#!/usr/bin/python3
"""numpy.loadtxt of the numbers in the data files that bench_open_save writes (run it first).

The tables of each data file (the values of the variables, then the function values) are read as
one column of floats; the counts at the top and the statistics line at the end are skipped.
Prints the minimum and the median of the rounds, in milliseconds.
"""
import os
import statistics
import sys
import time

import numpy

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
BASE = os.environ.get("QUORVEL_BENCH_PAIR") or "/tmp/quorvel-bench-pair"

for variables, counts in ((1, (10_000_000,)), (2, (2000, 5000))):
    path = f"{BASE}-{variables}.dat"
    if not os.path.exists(path):
        sys.exit(f"{path} is missing: run bench_open_save first")
    grid = 1
    for c in counts:
        grid *= c
    numbers = sum(counts) + grid
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        table = numpy.loadtxt(path, dtype=numpy.float64, skiprows=1 + 2 * variables, max_rows=numbers)
        times.append(time.perf_counter() - start)
        assert table.shape == (numbers,), table.shape
    print(f"loadtxt/{variables - 1}: min {min(times) * 1e3:.0f} ms, median {statistics.median(times) * 1e3:.0f} ms")
