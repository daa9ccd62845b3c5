#!/usr/bin/env python3
"""Estimates the CPU cost of a complete census of bound U from a systematic
sample of its work units: SAMPLES blocks of BLOCK consecutive units, one
block every unit count / SAMPLES units, each run by one process on one
thread. Their CPU time, less each process's start (measured on an empty
unit), scaled by unit count / sampled units, estimates the whole. Units in
order run entry 8 upwards, so the sample covers every value of entry 8.

    docs/estimate_census_cost.py [--engine E] BINARY BOUND [RULE [SAMPLES [BLOCK]]]

E is the census engine, orbit-order (the tool's default) or search-order;
their units differ (see `units census --engine E`), and so do their costs
(docs/cost_census_orbit_order.tsv and docs/cost_census.tsv measured them).
The default block is 200 units: a block must cost well more than the
scatter of a process's start (some milliseconds on a loaded machine), or
the sample measures the starts; blocks of 20 search-order units at U = 58
(1.5 ms each) gave 7.8 to 13.7 CPU s for the 5.06 measured, blocks of 200
gave 4.8 and 5.2. An orbit-order unit takes microseconds.
"""
import argparse
import resource
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(
        description="Estimates a complete census's CPU time from a sample of its units.")
    parser.add_argument("--engine", choices=("orbit-order", "search-order"), default="orbit-order")
    parser.add_argument("binary")
    parser.add_argument("bound", type=int)
    parser.add_argument("rule", nargs="?", default="central", choices=("central", "extreme"))
    parser.add_argument("samples", nargs="?", type=int, default=100)
    parser.add_argument("block", nargs="?", type=int, default=200)
    args = parser.parse_args()
    binary, bound, rule, samples, engine = (args.binary, args.bound, args.rule, args.samples,
                                            args.engine)
    block = args.block
    units = int(subprocess.check_output([binary, "units", "census", "--engine", engine,
                                         "--bound", str(bound)]))
    stride = max(block, units // samples)

    def run(first, end, rule=rule):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        out = subprocess.check_output([binary, "census", "--engine", engine, "--rule", rule,
                                       "--bound", str(bound),
                                       "--units", "%d:%d" % (first, end), "--jobs", "1",
                                       "--format", "jsonl", "--quiet"], text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), out

    # The process's own start: unit 0 holds the most extreme entry 8, which
    # the central rule cuts at once.
    start_cpu = min(run(0, 1, "central")[0] for _ in range(5))
    cpu = 0.0
    classes = 0
    sampled = 0
    for first in range(stride // 2, units - block + 1, stride):
        seconds, out = run(first, first + block)
        cpu += max(0.0, seconds - start_cpu)
        classes += out.count('{"class":')
        sampled += block
    estimate = cpu * units / sampled
    print("bound %d rule %s engine %s: %d of %d units sampled, %.2f CPU s, %d classes in the "
          "sample; estimate %.2f CPU s = %.3f core-hours" % (bound, rule, engine, sampled, units,
                                                            cpu, classes, estimate,
                                                            estimate / 3600))


if __name__ == "__main__":
    main()
