#!/usr/bin/env python3
"""Draws the census counts as a plain SVG file (no plotting library needed):
left, the classes of each extent on a log scale, as two computations found
them (each a counts summary: a joined ledger, `census --counts`, or `counts`
of a class file); right, the CPU seconds of each complete census by its
bound U (docs/census/runs.tsv), by the two computations. Each panel has the
growth fitted (least squares on the logarithm) over its last points,
extrapolated to U = 100.

    docs/plot_counts.py FIRST.counts.json SECOND.counts.json > docs/counts.svg

FIRST is drawn as circles, SECOND as crosses; their legend names the
computation each summary names (rule and fill order).
"""
import csv
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TO = 100  # the bound the window starts at: the fits are drawn up to it
FIT_POINTS = 8  # the last points of each series that the growth is fitted on


def summary(path):
    with open(path) as f:
        lines = [line for line in f if line.strip()]
    fields = json.loads(lines[-1])["summary"]
    name = "%s, fill order %s" % (fields["rule"], fields.get("fill_order", "a"))
    by = {int(e): t["classes"] for e, t in fields["by_extent"].items()}
    return name, fields["bound"], sorted(by.items())


def runs():
    with open(os.path.join(HERE, "census", "runs.tsv")) as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    series = {}
    for r in rows:
        name = "%s, fill order %s" % (r["rule"], r["fill_order"])
        series.setdefault(name, []).append((int(r["bound"]), float(r["cpu_seconds"])))
    return {k: sorted(v) for k, v in series.items()}


def fit(points):
    """log y = a + b x over the last points; returns (a, b)."""
    pts = [(x, math.log(y)) for x, y in points[-FIT_POINTS:] if y > 0]
    n = len(pts)
    mx = sum(x for x, _ in pts) / n
    my = sum(y for _, y in pts) / n
    b = sum((x - mx) * (y - my) for x, y in pts) / sum((x - mx) ** 2 for x, _ in pts)
    return my - b * mx, b


def panel(out, x_off, title, xlabel, series, marks, fitted):
    """fitted: the series the growth is fitted on and drawn from."""
    w, h, left, bottom, top = 420, 400, 70, 50, 40
    pw, ph = w - left - 30, h - top - bottom
    xs = [x for pts in series.values() for x, _ in pts] + [TO]
    ys = [y for pts in series.values() for _, y in pts if y > 0]
    a, b = fit(fitted)
    ys.append(math.exp(a + b * TO))
    x0, x1 = min(xs) - 1, TO + 1
    y0 = 10 ** math.floor(math.log10(min(ys)))
    y1 = 10 ** math.ceil(math.log10(max(ys)))

    def px(x):
        return x_off + left + (x - x0) / (x1 - x0) * pw

    def py(y):
        return top + ph - (math.log10(y) - math.log10(y0)) / (math.log10(y1) - math.log10(y0)) * ph

    out.append('<text x="%g" y="22" font-size="14" text-anchor="middle">%s</text>'
               % (x_off + left + pw / 2, title))
    out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="none" stroke="#444"/>'
               % (x_off + left, top, pw, ph))
    decade = y0
    while decade <= y1 * 1.0001:
        y = py(decade)
        out.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="#ddd"/>'
                   % (x_off + left, y, x_off + left + pw, y))
        out.append('<text x="%g" y="%g" font-size="11" text-anchor="end">1e%d</text>'
                   % (x_off + left - 5, y + 4, round(math.log10(decade))))
        decade *= 10
    for x in range(int(math.ceil(x0 / 5) * 5), int(x1) + 1, 5):
        out.append('<text x="%g" y="%g" font-size="11" text-anchor="middle">%d</text>'
                   % (px(x), top + ph + 16, x))
    out.append('<text x="%g" y="%g" font-size="12" text-anchor="middle">%s</text>'
               % (x_off + left + pw / 2, top + ph + 36, xlabel))
    start = fitted[-FIT_POINTS:][0][0]
    path = " ".join("%s%g,%g" % ("M" if i == 0 else "L", px(x), py(math.exp(a + b * x)))
                    for i, x in enumerate(range(start, TO + 1)))
    out.append('<path d="%s" fill="none" stroke="#999" stroke-dasharray="5,4"/>' % path)
    at_to = math.exp(a + b * TO)
    out.append('<text x="%g" y="%g" font-size="11" text-anchor="end">dashed: fit x%.2f per '
               'step, %.2g at %d</text>' % (x_off + left + pw - 6, top + ph - 8, math.exp(b),
                                           at_to, TO))
    for (name, pts), (mark, colour) in zip(series.items(), marks):
        for x, y in pts:
            if y <= 0:
                continue
            cx, cy = px(x), py(y)
            if mark == "o":
                out.append('<circle cx="%g" cy="%g" r="4" fill="none" stroke="%s"/>'
                           % (cx, cy, colour))
            else:
                out.append('<path d="M%g,%gL%g,%gM%g,%gL%g,%g" stroke="%s"/>'
                           % (cx - 4, cy - 4, cx + 4, cy + 4, cx - 4, cy + 4, cx + 4, cy - 4,
                              colour))
    for i, ((name, _), (mark, colour)) in enumerate(zip(series.items(), marks)):
        y = top + 16 + 16 * i
        out.append('<text x="%g" y="%g" font-size="11" fill="%s">%s %s</text>'
                   % (x_off + left + 8, y, colour, "o" if mark == "o" else "x", name))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_counts.py FIRST.counts.json SECOND.counts.json > counts.svg")
    first, second = summary(sys.argv[1]), summary(sys.argv[2])
    classes = {first[0]: first[2], second[0]: second[2]}
    by_bound = runs()
    cpu = {name: by_bound.get(name, []) for name in classes}
    cpu.update({k: v for k, v in by_bound.items() if k not in cpu})
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="860" height="400" '
           'font-family="sans-serif">', '<rect width="860" height="400" fill="white"/>']
    marks = [("o", "#1f5fa8"), ("x", "#c0392b"), ("x", "#27ae60"), ("o", "#8e44ad")]
    panel(out, 0, "classes of each extent (U = %d)" % first[1], "extent", classes, marks,
          first[2])
    longest = max(cpu.values(), key=len)
    panel(out, 430, "CPU s of the complete census of U", "U", cpu, marks, longest)
    out.append("</svg>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
