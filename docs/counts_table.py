#!/usr/bin/env python3
"""Prints the Markdown table of classes and cubes by extent from two counts
summaries of the same bound (a joined ledger, `census --counts`, or `counts`
of a class file), with each extent's growth over the one before, and
whether the two computations agree in classes, cubes and fingerprint.
Exit 1 when they do not. Given one summary (a census under way, say), it
prints the table without the comparison.

    docs/counts_table.py FIRST.counts.json SECOND.counts.json
    docs/counts_table.py ONE.counts.json
"""
import json
import sys


def summary(path):
    with open(path) as f:
        lines = [line for line in f if line.strip()]
    return json.loads(lines[-1])["summary"]


def name(fields):
    return "%s, fill order %s" % (fields["rule"], fields.get("fill_order", "a"))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: counts_table.py FIRST.counts.json [SECOND.counts.json]")
    first = summary(sys.argv[1])
    if len(sys.argv) == 2:
        table(first["by_extent"], None, first, None)
        return
    second = summary(sys.argv[2])
    if first["bound"] != second["bound"]:
        sys.exit("the two summaries are of bounds %d and %d" % (first["bound"], second["bound"]))
    sys.exit(0 if table(first["by_extent"], second["by_extent"], first, second) else 1)


def table(a, b, first, second):
    """Prints the table of `a` (by extent), compared with `b` when there is
    one; returns whether the two agree, subtotals included."""
    compare = second is not None
    if compare:
        print("| extent | classes | growth | cubes of the plain search | fingerprint | %s and %s |"
              % (name(first), name(second)))
        print("|---|---|---|---|---|---|")
    else:
        print("| extent | classes | growth | cubes of the plain search | fingerprint |")
        print("|---|---|---|---|---|")
    agree_all = compare and a == b and first["subtotals"] == second["subtotals"]
    before = None
    for extent in sorted(set(a) | set(b or {}), key=int):
        t = a.get(extent) or b[extent]
        growth = "%.2f" % (t["classes"] / before) if before else ""
        verdict = (" %s |" % ("agree" if a.get(extent) == b.get(extent) else "DIFFER")
                   if compare else "")
        print("| %s | {:,} | %s | {:,} | `%s` |%s".format(t["classes"], t["cubes"])
              % (extent, growth, t["fingerprint"], verdict))
        before = t["classes"]
    verdict = (" %s |" % ("agree, subtotals too" if agree_all else "DIFFER")) if compare else ""
    print("| ≤ %d | {:,} | | {:,} | |%s".format(first["classes"], first["cubes"])
          % (first["bound"], verdict))
    return agree_all

if __name__ == "__main__":
    main()
