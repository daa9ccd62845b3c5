#!/usr/bin/env python3
"""Prints one TSV row per census run in a runs directory (default
census-runs): bound, rule, whether it finished, classes and cubes
found, CPU seconds (user + system, summed over all sessions of the run as
/usr/bin/time -v recorded them in <run>.time) and the run's own seconds
(wall, summed over sessions).

    docs/collect_census_runs.py census-runs > docs/cost_census.tsv
"""
import glob
import json
import os
import re
import sys


def cpu_seconds(time_path):
    total = 0.0
    if not os.path.exists(time_path):
        return None
    with open(time_path) as f:
        for line in f:
            m = re.match(r"\s*(User|System) time \(seconds\): ([0-9.]+)", line)
            if m:
                total += float(m.group(2))
    return total


def main():
    runs = sys.argv[1] if len(sys.argv) > 1 else "census-runs"
    print("bound\trule\tfinished\tclasses\tcubes\tcpu_seconds\trun_seconds\tnext_unit\tunit_count")
    rows = []
    for checkpoint in glob.glob(os.path.join(runs, "u*-*.checkpoint")):
        with open(checkpoint) as f:
            c = json.load(f)
        base = checkpoint[: -len(".checkpoint")]
        classes, cubes = c["cubes"], ""
        if c["finished"]:
            with open(base + ".jsonl") as f:
                summary = json.loads(f.read().splitlines()[-1])["summary"]
            classes, cubes = summary["classes"], summary["cubes"]
        cpu = cpu_seconds(base + ".time")
        rows.append((c["bound"], c["rule"], "yes" if c["finished"] else "no", classes, cubes,
                     "" if cpu is None else "%.2f" % cpu, "%.1f" % c["seconds"],
                     c["next_unit"], c["unit_count"]))
    for row in sorted(rows):
        print("\t".join(str(x) for x in row))


if __name__ == "__main__":
    main()
