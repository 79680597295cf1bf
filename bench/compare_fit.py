#!/usr/bin/python3
"""Times bench_fit's five Compute cases for several builds side by side, in turns.

Usage: /usr/bin/python3 bench/compare_fit.py ROUNDS LABEL=BENCH_FIT ... [-- BENCH_FIT_ARGS]

In each round every case runs once with every build, the builds' order turned by one each round,
so a change in the machine's load falls on all of them alike. Each run reports its per-iteration
real time (best of --benchmark_min_time=0.4 s of iterations); the table gives each build's median
time and, for every build but the last, the median over the rounds of its ratio to the last
build's run of the same round (with the smallest and largest ratio).
"""

import json
import statistics
import subprocess
import sys

CASES = ["4x30_deg5", "4x60_deg8", "2x2000_deg10", "1x10000000_deg5", "3x200_deg6"]


def run(binary, case, extra):
    out = subprocess.run([binary, f"--benchmark_filter=^Compute/{case}/", "--benchmark_min_time=0.4",
                          "--benchmark_format=json"] + extra, capture_output=True, text=True, check=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
    return bench["real_time"] * scale


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    if len(args) < 3:
        sys.exit(__doc__)
    rounds = int(args[0])
    builds = [a.split("=", 1) for a in args[1:]]
    times = {c: [[] for _ in builds] for c in CASES}
    for r in range(rounds):
        for case in CASES:
            order = list(range(len(builds)))
            order = order[r % len(order):] + order[:r % len(order)]
            for i in order:
                times[case][i].append(run(builds[i][1], case, extra))
        print(f"round {r + 1} of {rounds}", file=sys.stderr, flush=True)
    last = builds[-1][0]
    print("| case | " + " | ".join(f"{label} ms" for label, _ in builds) + " | " +
          " | ".join(f"{label} / {last} [min, max]" for label, _ in builds[:-1]) + " |")
    print("|---|" + "---:|" * (2 * len(builds) - 1))
    for case in CASES:
        cells = [f"{statistics.median(t):.1f}" for t in times[case]]
        for i in range(len(builds) - 1):
            ratios = [a / b for a, b in zip(times[case][i], times[case][-1])]
            cells.append(f"{statistics.median(ratios):.2f} [{min(ratios):.2f}, {max(ratios):.2f}]")
        print(f"| {case} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
