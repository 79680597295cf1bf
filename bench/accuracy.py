#!/usr/bin/python3
"""Accuracy of the fitted coefficients, Quorvel against numpy, on grids from easy to hard.

Usage: /usr/bin/python3 bench/accuracy.py [path/to/accuracy_fit] [--keep DIR]

Each grid gets unit-size polynomial data (a polynomial of the fit's degrees in the offsets scaled
to -1..1, random coefficients, largest value 1) written as 15-digit text into a problem file pair;
accuracy_fit reads the pair as the batch command does, fits it and prints the values it used and
the coefficients. The reference is the exact least-squares solution of the data as read: per
variable the pseudo-inverse of the power matrix in exact rational arithmetic (fractions), applied
along every axis in exact integer arithmetic on a 2^-200 grid. numpy's column is pinv, per
variable, of the power matrix with its columns scaled to unit largest size, applied per axis.
Errors are in units of the data: |coefficient error| * the term's largest size on the grid /
max |F|, the largest over all coefficients.
"""

import os
import random
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np

# name, variables as (lower, upper, count, degree, center), or (values, degree, center) for
# values given one by one; center None stands for "*" (the midpoint).
GRIDS = [
    ("1 x 200, deg 12, -5..5", [(-5, 5, 200, 12, 0)]),
    ("1 x 50, deg 12, 0..1, center 0", [(0, 1, 50, 12, 0)]),
    ("1 x 1000, deg 10, 0..1, center 1", [(0, 1, 1000, 10, 1)]),
    ("1 x 13, deg 12, -1..1 (interpolation)", [(-1, 1, 13, 12, None)]),
    ("2 x 40, deg 9, -5..5", [(-5, 5, 40, 9, 0)] * 2),
    ("2 x 25, deg 8, 10..20, center 10", [(10, 20, 25, 8, 10)] * 2),
    ("2 x 60, deg 12, -1..2, center *", [(-1, 2, 60, 12, None)] * 2),
    ("2 x 15 given, deg 7, center 0.5", "given2"),
    ("3 x 12, deg 6, 0..1000, center 0", [(0, 1000, 12, 6, 0)] * 3),
    ("3 x 20, deg 6, -1..1", [(-1, 1, 20, 6, 0)] * 3),
    ("3 x 10 given, deg 4, center at a value", "given3"),
    ("4 x 30, deg 5, -5..5", [(-5, 5, 30, 5, 0)] * 4),
    ("4 x 8, deg 3, -1..1", [(-1, 1, 8, 3, 0)] * 4),
    ("4 x 12, deg 4, 0..3, center 3", [(0, 3, 12, 4, 3)] * 4),
]

SHIFT = 200  # binary digits of the fixed-point pseudo-inverses
DATA_SHIFT = 1074  # every double times 2^1074 is an integer


def given_grids(kind):
    rng = random.Random(7)
    if kind == "given2":
        out = []
        for _ in range(2):
            v = sorted(round(rng.uniform(-3, 4), 3) for _ in range(15))
            out.append((v, 7, 0.5))
        return out
    out = []
    for _ in range(3):
        v = sorted(round(rng.uniform(0, 6), 2) for _ in range(10))
        out.append((v, 4, v[3]))
    return out


def text15(v):
    """The program's general number text of a double."""
    if v == 0:
        return "0"
    t = "%.15G" % v
    if "E" in t:
        mant, exp = t.split("E")
        if "." in mant:
            mant = mant.rstrip("0").rstrip(".")
        sign = exp[0]
        digits = exp[1:].lstrip("0").rjust(2, "0")
        return mant + "E" + sign + digits
    if "." in t:
        t = t.rstrip("0").rstrip(".")
    return t


def print_form(v):
    t = text15(v)
    return (" " + t if v >= 0 else t) + " "


def describe(layout):
    """Per variable: values (floats as the file gives them), degree, center, spaced flag, limits."""
    if isinstance(layout, str):
        out = []
        for values, degree, center in given_grids(layout):
            out.append(dict(values=values, degree=degree, center=center, spaced=False,
                            lower=values[0], upper=values[-1]))
        return out
    out = []
    for lower, upper, count, degree, center in layout:
        step = (upper - lower) / (count - 1)
        values = [lower + i * step for i in range(count)]
        c = (lower + upper) / 2 if center is None else center
        out.append(dict(values=values, degree=degree, center=c, spaced=True, lower=lower, upper=upper))
    return out


def make_data(variables, rng):
    """Unit-size polynomial data of the fit's degrees, in offsets scaled to -1..1."""
    scaled = []
    for v in variables:
        d = np.array(v["values"]) - v["center"]
        scaled.append(d / np.max(np.abs(d)))
    shape = tuple(v["degree"] + 1 for v in variables)
    a = np.array([rng.uniform(-1, 1) for _ in range(int(np.prod(shape)))]).reshape(shape)
    f = a
    for k, u in enumerate(scaled):
        powers = np.vander(u, variables[k]["degree"] + 1, increasing=True)  # values x terms
        f = np.moveaxis(np.tensordot(f, powers, axes=([k], [1])), -1, k)
    f = f / np.max(np.abs(f))
    return np.vectorize(lambda x: float(text15(x)))(f)  # the data as the file will hold it


def write_problem(path, variables, data):
    crlf = "\r\n"
    last = len(variables) - 1
    lines = [print_form(last)]
    for k, v in enumerate(variables):
        lines.append('"x%d",%s,%s,%s,#TRUE#,0,%d' % (k, text15(v["lower"]), text15(v["upper"]),
                                                     text15(v["center"]), v["degree"]))
    lines.append("#FALSE#")
    with open(path, "w", newline="") as f:
        f.write(crlf.join(lines) + crlf)
    lines = [print_form(last)]
    for v in variables:
        lines.append(print_form(len(v["values"]) - 1))
        lines.append("#TRUE#" if v["spaced"] else "#FALSE#")
    for v in variables:
        lines.extend(print_form(x) for x in v["values"])
    # Function values: variable 0's index slowest, the last variable's fastest.
    lines.extend(print_form(x) for x in data.reshape(-1))
    with open(path + ".dat", "w", newline="") as f:
        f.write(crlf.join(lines) + crlf)


def run_driver(driver, paths):
    out = subprocess.run([driver] + paths, check=True, capture_output=True, text=True).stdout
    results, cur = [], None
    for line in out.splitlines():
        parts = line.split()
        if parts[0] == "problem":
            cur = {"values": {}, "center": {}}
        elif parts[0] == "outcome":
            cur["outcome"] = parts[1]
            results.append(cur)
        elif parts[0] == "center":
            cur["center"][int(parts[1])] = float(parts[2])
        elif parts[0] == "values":
            cur["values"][int(parts[1])] = [float(x) for x in parts[2:]]
        elif parts[0] == "coef":
            cur["coef"] = [float(x) for x in parts[1:]]
        elif parts[0] == "end":
            results.append(cur)
    return results


def exact_pinv_scaled(values, center, degree):
    """Pseudo-inverse (terms x values) of the power matrix in offsets scaled by their largest
    size, exactly, and that size."""
    d = [Fraction(x) - Fraction(center) for x in values]
    s = max(abs(x) for x in d)
    u = [x / s for x in d]
    n, m = degree + 1, len(u)
    pw = [[Fraction(1)] * n for _ in range(m)]
    for i in range(m):
        for p in range(1, n):
            pw[i][p] = pw[i][p - 1] * u[i]
    h = [sum(u[i] ** k for i in range(m)) for k in range(2 * n - 1)]
    g = [[h[r + c] for c in range(n)] + [Fraction(int(r == c)) for c in range(n)] for r in range(n)]
    for col in range(n):  # Gauss-Jordan, exact
        piv = next(r for r in range(col, n) if g[r][col] != 0)
        g[col], g[piv] = g[piv], g[col]
        inv = 1 / g[col][col]
        g[col] = [x * inv for x in g[col]]
        for r in range(n):
            if r != col and g[r][col] != 0:
                f = g[r][col]
                g[r] = [a - f * b for a, b in zip(g[r], g[col])]
    ginv = [row[n:] for row in g]
    p = [[sum(ginv[r][q] * pw[i][q] for q in range(n)) for i in range(m)] for r in range(n)]
    return p, s


def contract(table, mats):
    """table[i0, i1, ..] contracted along axis k with mats[k] (terms x values), objects."""
    out = table
    for k, mat in enumerate(mats):
        out = np.moveaxis(np.tensordot(out, mat, axes=([k], [1])), -1, k)
    return out


def error_in_data_units(coef, ref_scaled, scales, fmax):
    """coef: unscaled doubles (numpy array, axes per variable); ref_scaled: exact scaled
    coefficients as integers over 2^(DATA_SHIFT + SHIFT * vars)."""
    nv = coef.ndim
    denom = 1 << (DATA_SHIFT + SHIFT * nv)
    worst = Fraction(0)
    for idx in np.ndindex(coef.shape):
        size = Fraction(1)
        for k, p in enumerate(idx):
            size *= scales[k] ** p
        err = abs(Fraction(float(coef[idx])) * size - Fraction(int(ref_scaled[idx]), denom))
        worst = max(worst, err)
    return float(worst / Fraction(fmax))


def numpy_coefficients(variables_used, data):
    mats, scales = [], []
    for values, center, degree in variables_used:
        d = np.array(values) - center
        v = np.vander(d, degree + 1, increasing=True)
        col = np.max(np.abs(v), axis=0)
        mats.append(np.linalg.pinv(v / col) / col[:, None])
    return contract(data, mats)


def main():
    args = sys.argv[1:]
    keep = None
    if "--keep" in args:
        i = args.index("--keep")
        keep = args[i + 1]
        del args[i:i + 2]
    driver = args[0] if args else "build/release/bench/accuracy_fit"
    folder = keep or tempfile.mkdtemp(prefix="quorvel-accuracy-")
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(2026)
    problems = []
    for g, (name, layout) in enumerate(GRIDS):
        variables = describe(layout)
        data = make_data(variables, rng)
        path = os.path.join(folder, "grid%02d" % g)
        write_problem(path, variables, data)
        problems.append((name, variables, data, path))
    results = run_driver(driver, [p[3] for p in problems])

    print("| grid | grid points | Quorvel | numpy pinv, column-scaled |")
    print("|---|---:|---:|---:|")
    for (name, variables, data, path), res in zip(problems, results):
        if "coef" not in res:
            print("| %s | %d | %s | |" % (name, data.size, res.get("outcome")))
            continue
        nv = len(variables)
        used = [(res["values"][k], res["center"][k], variables[k]["degree"]) for k in range(nv)]
        pints, scales = [], []
        for values, center, degree in used:
            p, s = exact_pinv_scaled(values, center, degree)
            pints.append(np.array([[round(x * (1 << SHIFT)) for x in row] for row in p], dtype=object))
            scales.append(s)
        fint = np.vectorize(lambda x: int(Fraction(float(x)) * (1 << DATA_SHIFT)), otypes=[object])(data)
        ref = contract(fint, pints)
        fmax = float(np.max(np.abs(data)))
        shape = tuple(v["degree"] + 1 for v in variables)
        # Coef is stored with the first exponent fastest.
        ours = np.array(res["coef"]).reshape(shape[::-1]).transpose(tuple(range(nv))[::-1])
        theirs = numpy_coefficients(used, data)
        e_ours = error_in_data_units(ours, ref, scales, fmax)
        e_np = error_in_data_units(theirs, ref, scales, fmax)
        print("| %s | %d | %.1e | %.1e |" % (name, data.size, e_ours, e_np), flush=True)


if __name__ == "__main__":
    main()
