#!/usr/bin/env python3
"""Replays measured unit costs (the lines 'unit<TAB>CPU seconds' that
`--unit-costs FILE` writes) over a cluster of R single-core workers under
three ways of sharing the units out, and prints wall time and idle share:

  static     R `--units` slices of equal unit count (a job array)
  on demand  kubalto-search-mpi: each unit, in the run's order, to the
             first worker that is free; rank 0 deals at most D units a
             second (measured: docs/parallel.md)
  costly     on demand, the units of the upper half of entry 8's values
             dealt first, the last value first (a census unit's entry 8 is
             its number over the positions squared; a plain unit's, over
             the positions): what kubalto-search-mpi does for a census

    docs/simulate_cluster.py census 62 costs.tsv CPU UNITS [ranks ...]
    docs/simulate_cluster.py --svg census 62 costs.tsv CPU UNITS > docs/cluster.svg

The measured costs stand for a larger run of CPU seconds in all over UNITS
units (e.g. the census of U = 72: about 14,000 CPU s, 256,000 units): each
unit's cost is scaled by CPU over the measured total, and rank 0's dealing
takes as long as dealing UNITS units would. The idle share is
1 - CPU / (R x wall); wall / (CPU/R) is the wall time over the ideal.
"""
import heapq
import sys

DEAL_RATE = 20000.0  # units a second one coordinator deals and gathers (measured)


def read_costs(path):
    costs = {}
    with open(path) as f:
        for line in f:
            unit, seconds = line.split()
            costs[int(unit)] = float(seconds)
    return [costs.get(u, 0.0) for u in range(max(costs) + 1)]


def static_slices(costs, ranks):
    n = len(costs)
    return max(sum(costs[n * i // ranks:n * (i + 1) // ranks]) for i in range(ranks))


def on_demand(costs, order, ranks, deal_rate):
    free = [0.0] * ranks  # the time each worker is next free
    heapq.heapify(free)
    end = 0.0
    for k, unit in enumerate(order):
        start = max(heapq.heappop(free), k / deal_rate)
        finish = start + costs[unit]
        end = max(end, finish)
        heapq.heappush(free, finish)
    return end


def costly_first(costs, block):
    """The units of the upper half of entry 8's values, the last value
    first, then the others in order (run/run_description.cpp)."""
    blocks = len(costs) // block
    early = [u for b in range(blocks - 1, blocks // 2 - 1, -1) for u in range(b * block, (b + 1) * block)]
    return early + list(range(0, (blocks // 2) * block))


def block_size(kind, bound):
    positions = 2 * bound - 64
    return positions * positions if kind == "census" else positions


def simulate(kind, bound, path, cpu, units, ranks_list):
    costs = read_costs(path)
    total = sum(costs)
    unit_costs = [c * cpu / total for c in costs]
    rate = DEAL_RATE * len(costs) / units
    order = list(range(len(costs)))
    costly = costly_first(costs, block_size(kind, bound))
    rows = []
    for ranks in ranks_list:
        ideal = cpu / ranks
        walls = {
            "static": static_slices(unit_costs, ranks),
            "on demand": on_demand(unit_costs, order, ranks, rate),
            "costly first": on_demand(unit_costs, costly, ranks, rate),
        }
        rows.append((ranks, ideal, walls))
    return costs, total, rows


def print_table(kind, bound, path, cpu, units, ranks_list):
    costs, total, rows = simulate(kind, bound, path, cpu, units, ranks_list)
    biggest = max(costs)
    print("%s U = %d: %d units, %.2f CPU s, largest unit %.4f s (%.3f %% of the run)" %
          (kind, bound, len(costs), total, biggest, 100 * biggest / total))
    print("as a run of %.0f CPU s over %d units:" % (cpu, units))
    print("ranks  policy        wall       wall / (CPU/ranks)   idle share")
    for ranks, ideal, walls in rows:
        for name, wall in walls.items():
            print("%5d  %-12s  %8.0f s  %8.2f             %5.1f %%" % (ranks, name, wall, wall / ideal, 100 * (1 - ideal / wall)))


def svg(kind, bound, path, cpu, units, ranks_list):
    _, _, rows = simulate(kind, bound, path, cpu, units, ranks_list)
    w, h, left, bottom, top, right = 760, 400, 70, 50, 30, 200
    pw, ph = w - left - right, h - top - bottom
    names = ["static", "on demand", "costly first"]
    labels = {"static": "static --units slices", "on demand": "on demand, in order",
              "costly first": "on demand, costly first"}
    colours = {"static": "#c0392b", "on demand": "#2471a3", "costly first": "#229954"}
    group = pw / len(rows)
    bar = group / (len(names) + 1)
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">' % (w, h),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="18">idle share of the cores: %s U = %d unit costs as a run of %.0f CPU s</text>' % (left, kind, bound, cpu)]
    for pct in range(0, 101, 20):
        y = top + ph - pct / 100 * ph
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (left, left + pw, y, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%d %%</text>' % (left - 6, y + 4, pct))
    for g, (ranks, ideal, walls) in enumerate(rows):
        for i, name in enumerate(names):
            idle = 1 - ideal / walls[name]
            x = left + g * group + (i + 0.5) * bar
            y = top + ph - idle * ph
            out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"/>' % (x, y, bar * 0.9, top + ph - y, colours[name]))
            out.append('<text x="%.1f" y="%.1f" text-anchor="middle" font-size="10">%.0f</text>' % (x + bar * 0.45, y - 3, 100 * idle))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d ranks</text>' % (left + (g + 0.5) * group, top + ph + 18, ranks))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>' % (left, top, pw, ph))
    for i, name in enumerate(names):
        out.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/>' % (left + pw + 12, top + 8 + 20 * i, colours[name]))
        out.append('<text x="%d" y="%d">%s</text>' % (left + pw + 30, top + 18 + 20 * i, labels[name]))
    out.append("</svg>")
    print("\n".join(out))


def main():
    args = sys.argv[1:]
    draw = args[:1] == ["--svg"]
    if draw:
        args = args[1:]
    kind, bound, path, cpu, units = args[0], int(args[1]), args[2], float(args[3]), int(args[4])
    ranks_list = [int(r) for r in args[5:]] or [64, 256, 1024]
    if draw:
        svg(kind, bound, path, cpu, units, ranks_list)
    else:
        print_table(kind, bound, path, cpu, units, ranks_list)


if __name__ == "__main__":
    main()
