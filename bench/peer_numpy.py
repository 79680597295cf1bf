#!/usr/bin/python3
"""Times the fit's work done with numpy beside Quorvel's Compute, case by case, from one run.

Usage: /usr/bin/python3 bench/peer_numpy.py [path/to/bench_fit] [--repeat N] [--fit-threads N]

The numpy side builds the same grids and function values as bench_fit.cpp and does the same
work: per-axis power matrices, the right-hand sides by contracting one axis at a time, one Gram
solve per axis, the fitted values on the grid and the five statistics. Where the full design
matrix fits in memory it also times one lstsq over it, for reference.
"""

import ctypes
import glob
import json
import os
import subprocess
import sys
import time

import numpy as np

CASES = [
    ("4x30_deg5", 4, 30, 5),
    ("4x60_deg8", 4, 60, 8),
    ("2x2000_deg10", 2, 2000, 10),
    ("1x10000000_deg5", 1, 10_000_000, 5),
    ("3x200_deg6", 3, 200, 6),
]
LSTSQ_LIMIT = 1.5e8  # elements of the design matrix


def axis_factor(k, x):
    return [lambda v: np.exp(0.5 * v), lambda v: np.cos(1.3 * v),
            lambda v: 1 / (2 + v), lambda v: np.sin(v + 0.25)][k](x)


def make_problem(nvars, nvalues):
    """Values per variable and the function table, axes in numpy order (variable 0 last, so the
    memory layout is Quorvel's: variable 0's index fastest)."""
    step = 2.0 / (nvalues - 1)
    xs = [np.arange(nvalues) * step - 1 for _ in range(nvars)]
    f = [axis_factor(k, xs[k]) if k < nvars else np.ones(1) for k in range(4)]
    outer = f[1][None, None, :] + f[2][None, :, None] * f[3][:, None, None]
    table = outer[..., None] * f[0][None, None, None, :]
    shape = tuple(nvalues if k < nvars else 1 for k in (3, 2, 1, 0))
    return xs, np.ascontiguousarray(table.reshape(shape)[tuple(slice(None) for _ in range(4))])


def powers(d, degree):
    v = np.empty((d.size, degree + 1))
    v[:, 0] = 1
    for p in range(1, degree + 1):
        v[:, p] = v[:, p - 1] * d
    return v


def fit_per_axis(xs, table, degree):
    nvars = len(xs)
    y = table.reshape(table.shape[4 - nvars:])  # drop the unused leading axes
    mats = [powers(x - 0.0, degree) for x in xs]  # centers at the midpoints, 0
    # Right-hand sides: contract one axis at a time (numpy axis nvars-1-k is variable k).
    b = y
    for k in range(nvars):
        ax = nvars - 1 - k
        b = np.moveaxis(np.tensordot(b, mats[k], axes=([ax], [0])), -1, ax)
    # One Gram solve per axis.
    c = b
    for k in range(nvars):
        ax = nvars - 1 - k
        gram = mats[k].T @ mats[k]
        moved = np.moveaxis(c, ax, 0)
        solved = np.linalg.solve(gram, moved.reshape(moved.shape[0], -1)).reshape(moved.shape)
        c = np.moveaxis(solved, 0, ax)
    # Fitted values on the grid.
    est = c
    for k in range(nvars - 1, -1, -1):
        ax = nvars - 1 - k
        est = np.moveaxis(np.tensordot(est, mats[k].T, axes=([ax], [0])), -1, ax)
    n = y.size
    sy = y.sum()
    avg = sy / n
    se = est.sum()
    ssr = np.square(avg - est).sum()
    ssq = np.square(y - est).sum()
    sst = np.square(avg - y).sum()
    corr = 1.0 if sst == 0 else np.sqrt(ssr / sst)
    stderr = np.sqrt(ssq / (n - 2))
    return c, (corr, stderr, ssq, avg, se / n)


def fit_lstsq(xs, table, degree):
    nvars = len(xs)
    mats = [powers(x, degree) for x in xs]
    design = mats[nvars - 1]
    for k in range(nvars - 2, -1, -1):  # variable 0's index fastest, like the table
        design = (design[:, None, :, None] * mats[k][None, :, None, :]).reshape(
            design.shape[0] * mats[k].shape[0], -1)
    coef, *_ = np.linalg.lstsq(design, table.reshape(-1), rcond=None)
    return coef


def best_time(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3


def blas_in_use():
    """The BLAS library numpy has loaded and, for OpenBLAS, the kernel it chose."""
    libs = set()
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if "blas" in os.path.basename(path).lower():
                libs.add(path)
    notes = []
    for path in sorted(libs):
        note = os.path.realpath(path)
        try:
            lib = ctypes.CDLL(path)
            lib.openblas_get_corename.restype = ctypes.c_char_p
            note += " (OpenBLAS kernel %s, %d threads)" % (lib.openblas_get_corename().decode(),
                                                            lib.openblas_get_num_threads())
        except (OSError, AttributeError):
            pass
        notes.append(note)
    return "; ".join(notes) or "none found"


def find_bench(args):
    for a in args:
        if not a.startswith("--"):
            return a
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for pattern in ("build/release/bench/bench_fit", "build/*release*/bench/bench_fit"):
        found = sorted(glob.glob(os.path.join(root, pattern)))
        if found:
            return found[0]
    sys.exit("bench_fit not found: build it in Release or give its path")


def option(args, name, default):
    for i, a in enumerate(args):
        if a == name and i + 1 < len(args):
            return int(args[i + 1])
    return default


def main():
    args = sys.argv[1:]
    repeat = option(args, "--repeat", 5)
    threads = option(args, "--fit-threads", 0)
    args = [a for i, a in enumerate(args) if not (a.startswith("--") or (i > 0 and args[i - 1].startswith("--")))]
    bench = find_bench(args)
    cmd = [bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repeat,
           "--benchmark_filter=^Compute/"]
    if threads:
        cmd.append("--fit_threads=%d" % threads)
    report = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
    quorvel = {}
    for run in report["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        name = run["run_name"].split("/")[1]
        entry = quorvel.setdefault(name, {"ms": float("inf")})
        entry["ms"] = min(entry["ms"], run["real_time"])
        entry["threads"] = int(run.get("fit_threads", 0))
        entry["corr"] = run.get("CorrCoef")

    print("numpy %s, BLAS: %s" % (np.__version__, blas_in_use()))
    print("OPENBLAS_CORETYPE=%s OPENBLAS_L2_SIZE=%s" % (os.environ.get("OPENBLAS_CORETYPE", "(unset)"),
                                                       os.environ.get("OPENBLAS_L2_SIZE", "(unset)")))
    print("best of %d runs each; ratio = Quorvel / numpy per-axis" % repeat)
    header = "%-17s %10s %8s %12s %14s %7s %12s  %s" % ("case", "points", "threads", "Quorvel ms",
                                                         "numpy axes ms", "ratio", "lstsq ms", "CorrCoef Q / numpy")
    print(header)
    print("-" * len(header))
    for name, nvars, nvalues, degree in CASES:
        xs, table = make_problem(nvars, nvalues)
        _, stats = fit_per_axis(xs, table, degree)
        np_ms = best_time(lambda: fit_per_axis(xs, table, degree), repeat)
        ncoef = (degree + 1) ** nvars
        lstsq = "-"
        if table.size * ncoef <= LSTSQ_LIMIT:
            lstsq = "%.1f" % best_time(lambda: fit_lstsq(xs, table, degree), max(1, repeat // 2))
        q = quorvel.get(name, {})
        q_ms = q.get("ms", float("nan"))
        print("%-17s %10d %8s %12.1f %14.1f %7.2f %12s  %.12f / %.12f" % (
            name, table.size, q.get("threads", "?"), q_ms, np_ms, q_ms / np_ms, lstsq,
            q.get("corr", float("nan")), stats[0]))
        del xs, table


if __name__ == "__main__":
    main()
