#!/usr/bin/env python3
"""Writes one TSV row per census run in a runs directory (default
census-runs, as docs/run_census.sh makes it): bound, rule, engine, the
units it covers, whether it finished, classes and cubes found, CPU seconds
(user + system, summed over all sessions of the run as /usr/bin/time -v
recorded them in <run>.time) and the run's own seconds (wall, summed over
sessions).

    docs/collect_census_runs.py census-runs --output docs/cost_census.tsv

With --output the table replaces FILE only once it is complete (written
beside it, then renamed), so a failure never leaves FILE empty or cut.
A directory without any run is refused (exit 2): there is nothing to
write, and a table must not be replaced by an empty one. Without --output
the table goes to standard output.
"""
import argparse
import glob
import json
import os
import re
import sys
import tempfile

HEADER = ("bound", "rule", "engine", "units", "finished", "classes", "cubes", "cpu_seconds",
          "run_seconds", "next_unit", "unit_count")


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


def rows_of(runs):
    rows = []
    for checkpoint in glob.glob(os.path.join(runs, "u*-*.checkpoint")):
        with open(checkpoint) as f:
            c = json.load(f)
        if c.get("mode") != "census":
            continue
        base = checkpoint[: -len(".checkpoint")]
        classes, cubes = c["cubes"], ""
        if c["finished"]:
            with open(base + ".jsonl") as f:
                summary = json.loads(f.read().splitlines()[-1])["summary"]
            classes, cubes = summary["classes"], summary["cubes"]
        cpu = cpu_seconds(base + ".time")
        # Checkpoints written before the engine was a choice name none: they
        # are all the search-order engine's.
        first, end = c["units"]
        rows.append((c["bound"], c["rule"], c.get("engine", "search-order"),
                     "%d:%d" % (first, end), "yes" if c["finished"] else "no", classes, cubes,
                     "" if cpu is None else "%.2f" % cpu, "%.1f" % c["seconds"],
                     c["next_unit"], c["unit_count"]))
    return sorted(rows)


def table(rows):
    return "".join("\t".join(str(x) for x in row) + "\n" for row in [HEADER] + rows)


def write_atomically(path, text):
    directory = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=directory)
    try:
        with os.fdopen(fd, "w") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    parser = argparse.ArgumentParser(description="One TSV row per census run of a runs directory.")
    parser.add_argument("runs", nargs="?", default="census-runs",
                        help="the directory docs/run_census.sh wrote (default census-runs)")
    parser.add_argument("--output", metavar="FILE",
                        help="replace FILE with the table once it is complete")
    args = parser.parse_args()
    if not os.path.isdir(args.runs):
        print("collect_census_runs.py: no runs directory '%s' (docs/run_census.sh makes it)"
              % args.runs, file=sys.stderr)
        return 2
    rows = rows_of(args.runs)
    if not rows:
        print("collect_census_runs.py: no census run (u*-*.checkpoint) in '%s'" % args.runs,
              file=sys.stderr)
        return 2
    if args.output:
        write_atomically(args.output, table(rows))
    else:
        sys.stdout.write(table(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
