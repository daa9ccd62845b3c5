#!/usr/bin/env python3
"""Draws the CPU cost of complete runs against the bound U, for the plain
search (docs/cost_plain.tsv), the censuses of docs/cost_census.tsv (from
docs/collect_census_runs.py, by its engine column; a table without one holds
search-order runs) and the orbit-order census
(docs/cost_census_orbit_order.tsv, the table of docs/results.md), on a log
scale, as a plain SVG file (no plotting library needed).

    docs/plot_cost.py > docs/cost.svg
"""
import csv
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def read(name):
    with open(os.path.join(HERE, name)) as f:
        return list(csv.DictReader(f, delimiter="\t"))


def main():
    plain = [(int(r["bound"]), float(r["cpu_seconds"])) for r in read("cost_plain.tsv")]
    series = {"plain search": sorted(plain)}
    # Complete censuses of collect_census_runs.py's table, a run cut into
    # --units slices counted once all its slices are there. A table written
    # before the engine column holds only the search-order engine's runs.
    runs = {}
    for r in read("cost_census.tsv"):
        if r["finished"] != "yes" or not r["cpu_seconds"]:
            continue
        first, end = (int(x) for x in r.get("units", "0:" + r["unit_count"]).split(":"))
        key = (r.get("engine", "search-order"), r["rule"], int(r["bound"]))
        units, cpu, count = runs.get(key, (0, 0.0, int(r["unit_count"])))
        runs[key] = (units + end - first, cpu + float(r["cpu_seconds"]), count)
    points = {}
    for (engine, rule, bound), (units, cpu, count) in runs.items():
        if units == count:
            points.setdefault(engine + " " + rule, {})[bound] = cpu
    # The orbit-order table of docs/results.md, where the runs directory has
    # no run of that bound.
    for r in read("cost_census_orbit_order.tsv"):
        points.setdefault("orbit-order " + r["rule"], {}).setdefault(int(r["bound"]), float(r["cpu_seconds"]))
    for name, by_bound in points.items():
        series[name] = sorted(by_bound.items())
    xs = [x for pts in series.values() for x, _ in pts]
    ys = [y for pts in series.values() for _, y in pts if y > 0]
    x0, x1 = min(xs) - 1, max(xs) + 1
    y0 = 10 ** math.floor(math.log10(min(ys)))
    y1 = 10 ** math.ceil(math.log10(max(ys)))
    w, h, left, bottom, top, right = 720, 440, 70, 50, 20, 170
    pw, ph = w - left - right, h - top - bottom

    def px(x):
        return left + (x - x0) / (x1 - x0) * pw

    def py(y):
        return top + ph - (math.log10(y) - math.log10(y0)) / (math.log10(y1) - math.log10(y0)) * ph

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">' % (w, h),
           '<rect width="100%" height="100%" fill="white"/>']
    decade = y0
    while decade <= y1:
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (left, left + pw, py(decade), py(decade)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%g s</text>' % (left - 6, py(decade) + 4, decade))
        decade *= 10
    for x in range(x0 + 1, x1):
        if x % 2 == 0:
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (px(x), top + ph + 18, x))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">bound U (complete run)</text>' % (left + pw / 2, h - 8))
    out.append('<text x="14" y="%.1f" transform="rotate(-90 14 %.1f)" text-anchor="middle">CPU seconds</text>' % (top + ph / 2, top + ph / 2))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>' % (left, top, pw, ph))
    colours = ["#c0392b", "#2471a3", "#229954", "#7d3c98", "#d68910"]
    for i, (name, pts) in enumerate(sorted(series.items(), key=lambda kv: kv[0] != "plain search")):
        colour = colours[i % len(colours)]
        path = " ".join("%.1f,%.1f" % (px(x), py(y)) for x, y in pts)
        out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="2"/>' % (path, colour))
        for x, y in pts:
            out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (px(x), py(y), colour))
        out.append('<text x="%d" y="%d" fill="%s">%s</text>' % (left + pw + 12, top + 16 + 18 * i, colour, name))
    out.append("</svg>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
