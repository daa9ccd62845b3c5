#!/usr/bin/env python3
"""Estimates the CPU cost of a complete census of bound U from a systematic
sample of its work units: SAMPLES blocks of BLOCK consecutive units, one
block every unit count / SAMPLES units, each run by one process on one
thread. Their CPU time, less each process's start (measured on an empty
unit), scaled by unit count / sampled units, estimates the whole. Units in
order run entry 8 upwards, so the sample covers every value of entry 8.

    docs/estimate_census_cost.py BINARY BOUND [RULE [SAMPLES [BLOCK]]]
"""
import resource
import subprocess
import sys


def main():
    binary, bound = sys.argv[1], int(sys.argv[2])
    rule = sys.argv[3] if len(sys.argv) > 3 else "central"
    samples = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    block = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    units = int(subprocess.check_output([binary, "units", "census", "--bound", str(bound)]))
    stride = max(block, units // samples)

    def run(first, end, rule=rule):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        out = subprocess.check_output([binary, "census", "--rule", rule, "--bound", str(bound),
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
    print("bound %d rule %s: %d of %d units sampled, %.2f CPU s, %d classes in the sample; "
          "estimate %.0f CPU s = %.2f core-hours" % (bound, rule, sampled, units, cpu, classes,
                                                      estimate, estimate / 3600))


if __name__ == "__main__":
    main()
