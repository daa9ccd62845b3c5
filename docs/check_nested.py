#!/usr/bin/env python3
"""Checks that counts summaries of different bounds nest: the census of
bound e is the part of extent at most e of every larger census, in classes,
cubes, fingerprints and subtotals. Prints a line per pair; exit 1 when any
pair differs.

    docs/check_nested.py docs/census/counts/*.json
"""
import json
import sys


def summary(path):
    with open(path) as f:
        lines = [line for line in f if line.strip()]
    return json.loads(lines[-1])["summary"]


def main():
    runs = sorted(((summary(p), p) for p in sys.argv[1:]), key=lambda r: r[0]["bound"])
    if len(runs) < 2:
        sys.exit("usage: check_nested.py SUMMARY SUMMARY ...")
    differ = compared = 0
    for small, small_path in runs:
        for large, large_path in runs:
            if large["bound"] <= small["bound"]:
                continue
            e = small["bound"]
            by = {k: v for k, v in large["by_extent"].items() if int(k) <= e}
            sub = {k: v for k, v in large["subtotals"].items() if int(k) <= e}
            same = by == small["by_extent"] and sub == small["subtotals"]
            compared += 1
            differ += not same
            if not same:
                print("%s differs from the part of %s up to %d" % (small_path, large_path, e))
    print("%d summaries, %d pairs of different bounds: %s" % (
        len(runs), compared,
        "every smaller census is the part of every larger one" if differ == 0
        else "%d differ" % differ))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
