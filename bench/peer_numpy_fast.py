#!/usr/bin/python3
"""The fit's work as an efficient numpy user writes it, timed against bench_fit in interleaved rounds.

Usage: /usr/bin/python3 bench/peer_numpy_fast.py [path/to/bench_fit] [--rounds N] [--repeat N]
                                                 [--threads all,one] [--cases a,b]

Beside bench/peer_numpy.py (the straightforward numpy version), this side does what an efficient
numpy user would: powers by running products in contiguous rows, one GEMM for each large
contraction over the whole table (right-hand sides and fitted values), the fitted values written
by GEMM into a table kept between fits as Quorvel keeps FunEst, and the statistics chunk by chunk
so that every temporary stays in cache. Before timing it checks that it does the same work as
peer_numpy.py: coefficients, fitted values and the five statistics agree.

Each round runs, for each thread setting, the numpy side (in a fresh interpreter, so that
OPENBLAS_NUM_THREADS takes effect) and bench_fit (Compute and FirstCompute) one after the other;
"one" means OPENBLAS_NUM_THREADS=1 for numpy and --fit_threads=1 for Quorvel. The report gives,
per case and setting, the min and median over the rounds of Quorvel / numpy.
"""

import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import peer_numpy  # noqa: E402  (the same grids and the straightforward fit, for the check)

CHUNK = 1 << 16  # elements of a statistics chunk: 512 KB a temporary, within a core's cache


def running_powers(d, degree):
    """Rows d**0 .. d**degree of the values, by running products, each row contiguous."""
    v = np.empty((degree + 1, d.size))
    v[0] = 1
    for p in range(1, degree + 1):
        np.multiply(v[p - 1], d, out=v[p])
    return v


class FastFit:
    """One problem's fit; `est` is kept between fits unless `fresh` asks for a new table."""

    def __init__(self, xs, table, degree):
        self.nvars = len(xs)
        self.y = table.reshape(table.shape[4 - self.nvars:])  # numpy order: variable 0 last
        self.n = [x.size for x in xs]
        self.degree = degree
        self.xs = xs
        self.est = None
        self.tmp = np.empty(CHUNK)

    def fit(self, fresh=False):
        nv, n, t = self.nvars, self.n, self.degree + 1
        mats = [running_powers(x - 0.0, self.degree) for x in self.xs]  # centers 0
        # Right-hand sides, largest contraction first: one GEMM over the whole table.
        rest = self.y.size // n[0]
        b = self.y.reshape(rest, n[0]) @ mats[0].T                      # (rest, t0)
        width = t
        for k in range(1, nv):
            outer = rest // n[k]
            b = np.matmul(mats[k], b.reshape(outer, n[k], width))       # (outer, tk, width)
            rest, width = outer, width * t
        c = b.reshape((t,) * nv)                                          # numpy order p_{nv-1}..p0
        # One Gram solve per axis, applied along that axis.
        for k in range(nv):
            ax = nv - 1 - k
            gram = mats[k] @ mats[k].T
            moved = np.moveaxis(c, ax, 0)
            c = np.moveaxis(np.linalg.solve(gram, moved.reshape(t, -1)).reshape(moved.shape), 0, ax)
        # Fitted values: the small axes first, the last GEMM straight into the kept table.
        e = np.ascontiguousarray(c)
        lead = 1
        for k in range(nv - 1, 0, -1):
            inner = t ** k
            e = np.matmul(mats[k].T, e.reshape(lead, t, inner))            # (lead, nk, inner)
            lead *= n[k]
        if fresh or self.est is None:
            self.est = np.empty(self.y.shape)
        np.matmul(e.reshape(lead, t), mats[0], out=self.est.reshape(lead, n[0]))
        # Statistics, chunk by chunk.
        yf, ef, tmp = self.y.reshape(-1), self.est.reshape(-1), self.tmp
        size = yf.size
        sy = yf.sum()
        avg = sy / size
        se = ssr = ssq = sst = 0.0
        for start in range(0, size, CHUNK):
            yc, ec = yf[start:start + CHUNK], ef[start:start + CHUNK]
            w = tmp[:yc.size]
            se += ec.sum()
            np.subtract(avg, ec, out=w)
            ssr += np.dot(w, w)
            np.subtract(yc, ec, out=w)
            ssq += np.dot(w, w)
            np.subtract(avg, yc, out=w)
            sst += np.dot(w, w)
        corr = 1.0 if sst == 0 else np.sqrt(ssr / sst)
        return c, (corr, np.sqrt(ssq / (size - 2)), ssq, avg, se / size)


def check(name, xs, table, degree):
    """Same coefficients, fitted values and statistics as the straightforward numpy fit."""
    ref_c, ref_stats = peer_numpy.fit_per_axis(xs, table, degree)
    fast = FastFit(xs, table, degree)
    c, stats = fast.fit()
    # The two sides round the right-hand sides differently, and the solves along the axes magnify
    # that by up to the product of the Gram matrices' condition numbers.
    nv = len(xs)
    mats = [peer_numpy.powers(x, degree) for x in xs]
    bound = 1e-13 * np.prod([np.linalg.cond(m.T @ m) for m in mats])
    scale = np.abs(ref_c).max()
    assert np.abs(c - ref_c).max() <= max(1e-9, bound) * scale, name + ": coefficients differ"
    ref_est = ref_c
    for k in range(nv - 1, -1, -1):
        ax = nv - 1 - k
        ref_est = np.moveaxis(np.tensordot(ref_est, mats[k].T, axes=([ax], [0])), -1, ax)
    # The fitted values are far better determined than the coefficients.
    est_error = np.abs(fast.est.reshape(ref_est.shape) - ref_est).max()
    assert est_error <= 1e-6 * np.abs(ref_est).max(), name + ": fitted values differ"

    for a, b, what in zip(stats, ref_stats, ("CorrCoef", "StdError", "SumSqResid", "AvgFunGiven", "AvgFunEst")):
        assert abs(a - b) <= 1e-9 * max(1.0, abs(b)), "%s: %s %r against %r" % (name, what, a, b)
    return stats


def worker(cases, repeat, checked):
    """Best times of this process's numpy, per case, kept table and fresh table."""
    out = {}
    for name, nvars, nvalues, degree in peer_numpy.CASES:
        if cases and name not in cases:
            continue
        xs, table = peer_numpy.make_problem(nvars, nvalues)
        stats = check(name, xs, table, degree) if checked else None
        fast = FastFit(xs, table, degree)
        fast.fit()
        times = {}
        for mode, fresh in (("Compute", False), ("FirstCompute", True)):
            best = float("inf")
            for _ in range(repeat):
                if fresh:
                    fast.est = None
                t0 = time.perf_counter()
                fast.fit(fresh)
                best = min(best, time.perf_counter() - t0)
            times[mode] = best * 1e3
        out[name] = {"times": times, "corr": None if stats is None else stats[0]}
        del xs, table, fast
    return out


def run_numpy(setting, cases, repeat, checked):
    env = dict(os.environ)
    for var in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
        env.pop(var, None)
    if setting == "one":
        env["OPENBLAS_NUM_THREADS"] = "1"
    cmd = [sys.executable, os.path.abspath(__file__), "--worker", "--repeat", str(repeat)]
    if cases:
        cmd += ["--cases", ",".join(cases)]
    if checked:
        cmd.append("--check")
    done = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit("the numpy side failed:\n" + done.stderr)
    return json.loads(done.stdout)


def run_quorvel(bench, setting, cases, repeat):
    env = dict(os.environ)
    pattern = "|".join(cases) if cases else ".*"
    cmd = [bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repeat,
           "--benchmark_filter=^(Compute|FirstCompute)/(%s)(/|$)" % pattern]
    if setting == "one":
        cmd.append("--fit_threads=1")
        env["OPENBLAS_NUM_THREADS"] = "1"
    report = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout)
    out = {}
    for run in report["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        mode, name = run["run_name"].split("/")[:2]
        entry = out.setdefault(name, {})
        entry[mode] = min(entry.get(mode, float("inf")), run["real_time"])
    return out


def option(args, name, default):
    for i, a in enumerate(args):
        if a == name and i + 1 < len(args):
            return args[i + 1]
    return default


def main():
    args = sys.argv[1:]
    cases = [c for c in option(args, "--cases", "").split(",") if c]
    repeat = int(option(args, "--repeat", "3"))
    if "--worker" in args:
        print(json.dumps(worker(cases, repeat, "--check" in args)))
        return
    rounds = int(option(args, "--rounds", "7"))
    settings = option(args, "--threads", "all,one").split(",")
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and
                  (i == 0 or args[i - 1] not in ("--rounds", "--repeat", "--threads", "--cases"))]
    bench = peer_numpy.find_bench(positional)

    ratios, best = {}, {}
    for r in range(rounds):
        for setting in settings:
            numpy_side = run_numpy(setting, cases, repeat, checked=(r == 0))
            quorvel_side = run_quorvel(bench, setting, cases, repeat)
            for name, entry in numpy_side.items():
                for mode, np_ms in entry["times"].items():
                    q_ms = quorvel_side.get(name, {}).get(mode, float("nan"))
                    key = (name, setting, mode)
                    ratios.setdefault(key, []).append(q_ms / np_ms)
                    b = best.setdefault(key, [float("inf"), float("inf")])
                    b[0], b[1] = min(b[0], q_ms), min(b[1], np_ms)
        print("round %d of %d done" % (r + 1, rounds), file=sys.stderr, flush=True)

    print("numpy %s, BLAS: %s; %d rounds, best of %d in each" % (np.__version__, peer_numpy.blas_in_use(),
                                                                  rounds, repeat))
    print("ratio = Quorvel / efficient numpy; times are the best over all rounds")
    header = "%-17s %-7s %-13s %11s %9s %10s %10s" % ("case", "threads", "benchmark", "Quorvel ms", "numpy ms",
                                                     "ratio min", "ratio med")
    print(header)
    print("-" * len(header))
    for (name, setting, mode), rs in ratios.items():
        q_ms, np_ms = best[(name, setting, mode)]
        print("%-17s %-7s %-13s %11.1f %9.1f %10.2f %10.2f" % (name, setting, mode, q_ms, np_ms, min(rs),
                                                              statistics.median(rs)))


if __name__ == "__main__":
    main()
