#!/usr/bin/python3
"""Times the grid data import and the formula fill beside their peers, from one run.

Usage: /usr/bin/python3 bench/peer_data.py [path/to/bench_data] [--repeat N]

Import: bench_data's BM_ImportCsv10M reads the 10-million-row CSV file (written once by
bench_data to $QUORVEL_BENCH_CSV, default /tmp/quorvel-bench-10M.csv) into the grid; the peer
is pandas.read_csv with the C engine into arrays, once with its default fast float parser and
once with float_precision="round_trip", which rounds every number correctly as Quorvel does.
Fill: BM_FillFormula10M evaluates Exp(-x) * Sin(y) + sh.Asinh(x*y) at the 10,000,000 points
with the script interpreter on all cores; the peer is numpy evaluating the same expression
vectorised (np.exp, np.sin, np.arcsinh) on one core.
"""

import json
import os
import subprocess
import sys
import time

import numpy as np
import pandas as pd

NX, NY = 3200, 3125


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times) * 1000


def main():
    args = sys.argv[1:]
    repeat = 3
    if "--repeat" in args:
        i = args.index("--repeat")
        repeat = int(args[i + 1])
        del args[i : i + 2]
    bench = args[0] if args else "build/release/bench/bench_data"
    csv = os.environ.get("QUORVEL_BENCH_CSV", "/tmp/quorvel-bench-10M.csv")

    out = subprocess.run(
        [bench, "--benchmark_filter=Import|Fill", "--benchmark_format=json",
         "--benchmark_repetitions=%d" % repeat],
        check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    ours = {}
    for b in runs:
        name = b["name"].split("/")[0]
        ours[name] = min(ours.get(name, float("inf")), b["real_time"])

    fast = best(lambda: pd.read_csv(csv, engine="c").to_numpy(), repeat)
    exact = best(lambda: pd.read_csv(csv, engine="c", float_precision="round_trip").to_numpy(), repeat)

    x = np.repeat(np.arange(NX) * 0.001, NY)
    y = np.tile(np.arange(NY) * 0.002 - 1, NX)
    fill = best(lambda: np.exp(-x) * np.sin(y) + np.arcsinh(x * y), repeat)

    size = os.path.getsize(csv) / 1e6
    print("import of %s (%.0f MB, %d rows)" % (csv, size, NX * NY))
    print("  Quorvel importGridFile             %8.0f ms" % ours["BM_ImportCsv10M"])
    print("  pandas.read_csv, C engine          %8.0f ms   ratio %.2f" % (fast, ours["BM_ImportCsv10M"] / fast))
    print("  pandas.read_csv, C engine, exact   %8.0f ms   ratio %.2f" % (exact, ours["BM_ImportCsv10M"] / exact))
    print("fill of 10,000,000 points")
    print("  Quorvel fill, script interpreter   %8.0f ms" % ours["BM_FillFormula10M"])
    print("  numpy, vectorised                  %8.0f ms   ratio %.2f" % (fill, ours["BM_FillFormula10M"] / fill))


if __name__ == "__main__":
    main()
