#!/usr/bin/env python3
"""Replays measured unit costs (the lines 'unit<TAB>CPU seconds' that
`--unit-costs FILE` writes; a file ending in .xz is read as such) over a
cluster of R single-core workers under three ways of sharing the units
out, and prints wall time and idle share:

  static     R `--units` slices of equal unit count (a job array)
  on demand  kubalto-search-mpi: takes of consecutive units, in the run's
             order, each to the first worker that is free; rank 0 spends
             T µs on each take and P µs on each unit (measured:
             docs/parallel.md), and deals one take after the other
  costly     on demand, the units of the upper half of entry 8's values
             dealt first, the last value first (a unit's entry 8 is its
             number over the positions squared for a census of either
             engine, over the positions for the plain search): what
             kubalto-search-mpi does for a census under the central rule

    docs/simulate_cluster.py [--svg] [--ranks 64,256,1024] [--take-cost T]
                             [--unit-cost P] [--max-take N] RUN ...

(--take-cost 0 --unit-cost 0 --max-take 1 replays the threads of one
machine, which take one unit at a time at no cost to speak of.)

Each RUN is KIND:BOUND:FILE[:CPU:UNITS], KIND census or plain. Without
CPU and UNITS the measured run is replayed as it was. With them it stands
for a larger run of CPU seconds in all over UNITS units (e.g. the census
of U = 78): each unit keeps its share of the measured total and stands for
UNITS / (its count) units of the larger run in rank 0's costs and in the
size of a take.

A take holds as many units as about 10 ms of search by the costs of the
takes before it (the estimate rises at once and falls by a quarter a
take), at most twice the largest take so far and at most 1,024 units; a
take that has run 40 ms ends at its next unit and gives the rest back, to
be dealt again first. So run/src/unit_dealer.cpp deals them; there the
estimate follows the takes as they end, here as they are dealt.

A file may hold a sample: slices of consecutive units spread over the run
(a census has (U-32)(2U-64)^2 units, the plain search (U-32)(2U-64)). Each
unit not in the file then takes the cost of the unit at the same offset in
the nearest slice, so each slice stands for the units around it.

The idle share is 1 - CPU / (R x wall); wall / (CPU/R) is the wall time
over the ideal. --svg draws the idle shares, one panel per RUN.
"""
import argparse
import bisect
import heapq
import lzma
import os
import re


def take_limits():
    """The search a take aims at, its most units, and the run time after
    which it gives the rest back: the defaults of TakeLimits, read from the
    header so that the replay deals as the coordinator does."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "run", "include",
                          "kubalto", "run", "unit_relay.h")
    with open(header) as f:
        text = f.read()
    body = re.search(r"struct TakeLimits \{(.*?)\};", text, re.S)
    fields = dict(re.findall(r"(\w+) = ([0-9.e-]+);", body.group(1))) if body else {}
    try:
        return (float(fields["seconds"]), int(fields["units"]),
                float(fields["give_back_after"]))
    except KeyError as missing:
        raise SystemExit(f"simulate_cluster.py: no {missing} in TakeLimits of {header}")


TAKE_SECONDS, MAX_TAKE, GIVE_BACK_AFTER = take_limits()
TAKE_COST = 40.0     # µs of rank 0 per take (measured: docs/parallel.md)
UNIT_COST = 2.0      # µs of rank 0 per unit replayed
POLICIES = ["static", "on demand", "costly first"]


def positions(bound):
    return 2 * bound - 64


def unit_count(kind, bound):
    per_entry8 = positions(bound) ** 2 if kind == "census" else positions(bound)
    return (bound - 32) * per_entry8


def read_costs(path, count):
    opener = lzma.open if path.endswith(".xz") else open
    measured = {}
    with opener(path, "rt") as f:
        for line in f:
            unit, seconds = line.split()
            measured[int(unit)] = float(seconds)
    if len(measured) == count:
        return [measured[u] for u in range(count)], False
    # A sample: its slices of consecutive units, each standing for the
    # units nearest to it.
    units = sorted(measured)
    slices = []
    for u in units:
        if slices and u == slices[-1][0] + len(slices[-1][1]):
            slices[-1][1].append(measured[u])
        else:
            slices.append((u, [measured[u]]))
    middles = [s + len(c) / 2 for s, c in slices]
    costs = []
    for u in range(count):
        i = bisect.bisect_left(middles, u)
        if i == len(middles) or (i > 0 and u - middles[i - 1] < middles[i] - u):
            i -= 1
        start, cs = slices[i]
        costs.append(cs[(u - start) % len(cs)])
    return costs, True


def static_slices(costs, ranks):
    n = len(costs)
    return max(sum(costs[n * i // ranks:n * (i + 1) // ranks]) for i in range(ranks))


def on_demand(costs, order, ranks, take_cost, unit_cost, scale, max_take):
    most = max(1, int(max_take / scale))
    free = [0.0] * ranks  # the time each worker is next free
    coordinator = 0.0  # rank 0's time spent dealing so far
    end = 0.0
    estimate, largest, size, i = 0.0, 0, 1, 0
    returned = []  # (first place in `order`, end place, when given back), lowest first
    while i < len(order) or returned:
        # What was given back goes first once it is back (a worker free
        # before that takes the next units in order).
        ready_first = [r for r in returned if r[2] <= max(free[0], coordinator)]
        if ready_first or (returned and i >= len(order)):
            pick = ready_first[0] if ready_first else min(returned, key=lambda r: r[2])
            returned.remove(pick)
            first, last, ready = pick
            j = min(last, first + size)
            if j < last:
                returned.insert(0, (j, last, ready))
        else:
            first, ready = i, 0.0
            j = i + 1
            while j < len(order) and j - i < size and order[j] == order[j - 1] + 1:
                j += 1
            i = j
        coordinator += take_cost + unit_cost * scale * (j - first)
        start = max(heapq.heappop(free), coordinator, ready)
        spent, k = 0.0, first
        while k < j:
            spent += costs[order[k]]
            k += 1
            if spent >= GIVE_BACK_AFTER and k < j:  # the rest goes back
                returned.insert(0, (k, j, start + spent))
                returned.sort()
                break
        finish = start + spent
        end = max(end, finish)
        heapq.heappush(free, finish)
        per_unit = spent / (k - first)
        estimate = per_unit if per_unit > estimate else 0.75 * estimate + 0.25 * per_unit
        largest = max(largest, k - first)
        wanted = TAKE_SECONDS / estimate if estimate > 0 else most
        size = max(1, min(int(wanted), most, 2 * largest))
    return end


def costly_first(count, block):
    """The units of the upper half of entry 8's values, the last value
    first, then the others in order (run/src/run_description.cpp)."""
    blocks = count // block
    early = [u for b in range(blocks - 1, blocks // 2 - 1, -1) for u in range(b * block, (b + 1) * block)]
    return early + list(range(0, (blocks // 2) * block))


class Replay:
    def __init__(self, text, ranks_list, take_cost, unit_cost, max_take=MAX_TAKE):
        parts = text.split(":")
        if len(parts) not in (3, 5) or parts[0] not in ("census", "plain"):
            raise SystemExit("a run is KIND:BOUND:FILE[:CPU:UNITS], KIND census or plain: " + text)
        self.kind, self.bound, self.path = parts[0], int(parts[1]), parts[2]
        count = unit_count(self.kind, self.bound)
        self.costs, self.sampled = read_costs(self.path, count)
        self.measured = sum(self.costs)
        self.cpu = float(parts[3]) if len(parts) == 5 else self.measured
        self.units = int(parts[4]) if len(parts) == 5 else count
        unit_costs = [c * self.cpu / self.measured for c in self.costs]
        scale = self.units / count
        block = count // (self.bound - 32)
        orders = {"on demand": list(range(count)), "costly first": costly_first(count, block)}
        self.rows = []
        for ranks in ranks_list:
            walls = {"static": static_slices(unit_costs, ranks)}
            for name, order in orders.items():
                walls[name] = on_demand(unit_costs, order, ranks, take_cost, unit_cost, scale,
                                        max_take)
            self.rows.append((ranks, self.cpu / ranks, walls))

    def name(self):
        base = os.path.basename(self.path)
        for ending in (".xz", ".costs", ".tsv"):
            base = base[:-len(ending)] if base.endswith(ending) else base
        return base

    def title(self):
        what = "%s U = %d%s" % (self.kind, self.bound, " (sampled)" if self.sampled else "")
        return what + " " + self.scale()

    def scale(self):
        if self.cpu == self.measured and self.units == len(self.costs):
            return "as measured (%.0f CPU s)" % self.measured
        return "as %s CPU s over %s units" % (format(round(self.cpu), ","), format(self.units, ","))


def print_table(replay):
    costs, total = replay.costs, replay.measured
    biggest = max(costs)
    print("%s %s: %d units%s, %.2f CPU s, largest unit %.4f s (%.3f %% of the run)" %
          (replay.kind, replay.path, len(costs), " (filled from a sample)" if replay.sampled else "",
           total, biggest, 100 * biggest / total))
    print(replay.title() + ":")
    print("ranks  policy        wall         wall / (CPU/ranks)   idle share")
    for ranks, ideal, walls in replay.rows:
        for name in POLICIES:
            wall = walls[name]
            print("%5d  %-12s  %10.2f s  %8.2f             %5.1f %%" %
                  (ranks, name, wall, wall / ideal, 100 * (1 - ideal / wall)))
    print()


def svg(replays):
    panel_w, h, left, bottom, top, legend = 330, 420, 60, 50, 70, 270
    w = left + panel_w * len(replays) + legend
    ph = h - top - bottom
    labels = {"static": "static --units slices", "on demand": "on demand, in order",
              "costly first": "on demand, upper half of entry 8 first"}
    colours = {"static": "#c0392b", "on demand": "#2471a3", "costly first": "#229954"}
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">' % (w, h),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="20" font-size="14">idle share of the cores (%%), unit costs replayed over 64, 256 and 1,024 workers</text>' % left]
    for p, replay in enumerate(replays):
        x0 = left + p * panel_w
        pw = panel_w - 20
        out.append('<text x="%.1f" y="%d" text-anchor="middle" font-size="11">%s</text>' % (x0 + pw / 2, top - 24, replay.name()))
        out.append('<text x="%.1f" y="%d" text-anchor="middle" font-size="11">%s</text>' % (x0 + pw / 2, top - 10, replay.scale()))
        for pct in range(0, 101, 20):
            y = top + ph - pct / 100 * ph
            out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (x0, x0 + pw, y, y))
            if p == 0:
                out.append('<text x="%d" y="%.1f" text-anchor="end">%d %%</text>' % (x0 - 6, y + 4, pct))
        group = pw / len(replay.rows)
        bar = group / (len(POLICIES) + 1)
        for g, (ranks, ideal, walls) in enumerate(replay.rows):
            for i, name in enumerate(POLICIES):
                idle = 1 - ideal / walls[name]
                x = x0 + g * group + (i + 0.5) * bar
                y = top + ph - idle * ph
                out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"/>' % (x, y, bar * 0.9, top + ph - y, colours[name]))
                out.append('<text x="%.1f" y="%.1f" text-anchor="middle" font-size="9">%.0f</text>' % (x + bar * 0.45, y - 3, 100 * idle))
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%d ranks</text>' % (x0 + (g + 0.5) * group, top + ph + 18, ranks))
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>' % (x0, top, pw, ph))
    lx = left + panel_w * len(replays)
    for i, name in enumerate(POLICIES):
        out.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/>' % (lx, top + 8 + 20 * i, colours[name]))
        out.append('<text x="%d" y="%d">%s</text>' % (lx + 18, top + 18 + 20 * i, labels[name]))
    out.append("</svg>")
    print("\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--svg", action="store_true", help="draw the idle shares as SVG")
    parser.add_argument("--ranks", default="64,256,1024", help="worker counts, comma-separated")
    parser.add_argument("--take-cost", type=float, default=TAKE_COST, help="µs of rank 0 per take")
    parser.add_argument("--unit-cost", type=float, default=UNIT_COST, help="µs of rank 0 per unit")
    parser.add_argument("--max-take", type=int, default=MAX_TAKE, help="most units of a take")
    parser.add_argument("runs", nargs="+", metavar="RUN")
    args = parser.parse_args()
    ranks_list = [int(r) for r in args.ranks.split(",")]
    replays = [Replay(text, ranks_list, 1e-6 * args.take_cost, 1e-6 * args.unit_cost,
                      args.max_take) for text in args.runs]
    if args.svg:
        svg(replays)
    else:
        for replay in replays:
            print_table(replay)


if __name__ == "__main__":
    main()
