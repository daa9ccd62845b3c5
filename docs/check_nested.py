#!/usr/bin/env python3
"""Checks that counts summaries of different bounds nest: the census of
bound e is the part of extent at most e of every larger census, in classes,
cubes, fingerprints and subtotals. Prints a line per pair that differs and
a closing line; exit 1 when any pair differs, 2 when a summary cannot be
compared.

    docs/check_nested.py docs/census/counts/*.json

A summary may be part of a census (a ledger slice, or slices merged): under
the central rule its units are whole blocks of entry 8 of the central form,
so it is compared on those values of entry 8 alone, through the subtotals.
Two parts are compared where their values of entry 8 meet. An extreme-rule
part holds classes by the extreme form's entry 8, which the subtotals (by
the central form's) do not follow: it is refused.

    docs/check_nested.py docs/census/u90-central-a.counts.json docs/census/ledger/u100-central-a/*.json
"""
import json
import sys


def summary(path):
    with open(path) as f:
        lines = [line for line in f if line.strip()]
    return json.loads(lines[-1])["summary"]


def refuse(text):
    print(text, file=sys.stderr)
    sys.exit(2)


def entry8_values(s, path):
    """The values of entry 8 a summary covers; None for a whole census."""
    first, end = s.get("units", [0, s["unit_count"]])
    if first == 0 and end == s["unit_count"]:
        return None
    if s["rule"] != "central":
        refuse("%s: a part of an extreme-rule census cannot be compared by entry 8" % path)
    values = s["bound"] - 32            # entry 8 runs from 65 - U up to 32
    block = s["unit_count"] // values
    if s["unit_count"] % values or first % block or end % block:
        refuse("%s: units %d:%d are not whole blocks of entry 8" % (path, first, end))
    return set(range(65 - s["bound"] + first // block, 65 - s["bound"] + end // block))


def main():
    runs = sorted(((summary(p), p) for p in sys.argv[1:]), key=lambda r: r[0]["bound"])
    if len(runs) < 2:
        sys.exit("usage: check_nested.py SUMMARY SUMMARY ...")
    covered = [entry8_values(s, p) for s, p in runs]
    differ = compared = 0
    for i, (small, small_path) in enumerate(runs):
        for j, (large, large_path) in enumerate(runs):
            if large["bound"] <= small["bound"]:
                continue
            e = small["bound"]
            sub = {k: v for k, v in large["subtotals"].items() if int(k) <= e}
            if covered[i] is None and covered[j] is None:
                by = {k: v for k, v in large["by_extent"].items() if int(k) <= e}
                same = by == small["by_extent"] and sub == small["subtotals"]
            else:
                values = covered[i] if covered[j] is None else (
                    covered[j] if covered[i] is None else covered[i] & covered[j])
                if not values:
                    continue

                def part(subtotals):
                    return {(x, v): c for x, by8 in subtotals.items() if int(x) <= e
                            for v, c in by8.items() if int(v) in values}
                same = part(small["subtotals"]) == part(large["subtotals"])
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
