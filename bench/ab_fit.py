#!/usr/bin/env python3
"""Two builds of bench_fit side by side: each round runs A then B (then B then A in the next
round, so neither always goes first) and the per-iteration real time of each benchmark is taken;
prints the min and median of each side and the median of the per-round ratios A / B."""
import argparse
import json
import statistics
import subprocess
import sys


def run(binary, filt, extra):
    out = subprocess.run([binary, "--benchmark_filter=" + filt, "--benchmark_format=json"] + extra,
                         check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"] if b.get("run_type") != "aggregate"}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--filter", default="^(Compute|FirstCompute)/")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--threads", type=int, default=0, help="--fit_threads for both, 0: their default")
    args = p.parse_args()
    extra = ["--fit_threads=%d" % args.threads] if args.threads else []
    times = {}
    for r in range(args.rounds):
        order = [("A", args.a), ("B", args.b)] if r % 2 == 0 else [("B", args.b), ("A", args.a)]
        got = {side: run(binary, args.filter, extra) for side, binary in order}
        for name in got["A"]:
            times.setdefault(name, []).append((got["A"][name], got["B"].get(name)))
        print("round %d done" % (r + 1), file=sys.stderr)
    print("| benchmark | A min / med ms | B min / med ms | A / B median |")
    print("|---|---:|---:|---:|")
    for name, pairs in times.items():
        a = [x for x, _ in pairs]
        b = [y for _, y in pairs if y is not None]
        ratio = statistics.median(x / y for x, y in pairs if y)
        print("| %s | %.1f / %.1f | %.1f / %.1f | %.2f |" % (name, min(a), statistics.median(a), min(b),
                                                             statistics.median(b), ratio))


if __name__ == "__main__":
    main()
