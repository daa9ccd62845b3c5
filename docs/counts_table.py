#!/usr/bin/env python3
"""Prints the Markdown table of classes and cubes by extent from two counts
summaries of the same bound (a joined ledger, `census --counts`, or `counts`
of a class file), with each extent's growth over the one before, and
whether the two computations agree in classes, cubes and fingerprint.
Exit 1 when they do not.

    docs/counts_table.py FIRST.counts.json SECOND.counts.json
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
    if len(sys.argv) != 3:
        sys.exit("usage: counts_table.py FIRST.counts.json SECOND.counts.json")
    first, second = summary(sys.argv[1]), summary(sys.argv[2])
    if first["bound"] != second["bound"]:
        sys.exit("the two summaries are of bounds %d and %d" % (first["bound"], second["bound"]))
    a, b = first["by_extent"], second["by_extent"]
    print("| extent | classes | growth | cubes of the plain search | fingerprint | %s and %s |"
          % (name(first), name(second)))
    print("|---|---|---|---|---|---|")
    agree_all = a == b and first["subtotals"] == second["subtotals"]
    before = None
    for extent in sorted(set(a) | set(b), key=int):
        t = a.get(extent) or b[extent]
        same = a.get(extent) == b.get(extent)
        growth = "%.2f" % (t["classes"] / before) if before else ""
        print("| %s | {:,} | %s | {:,} | `%s` | %s |".format(t["classes"], t["cubes"])
              % (extent, growth, t["fingerprint"], "agree" if same else "DIFFER"))
        before = t["classes"]
    print("| ≤ %d | {:,} | | {:,} | | %s |".format(first["classes"], first["cubes"])
          % (first["bound"], "agree, subtotals too" if agree_all else "DIFFER"))
    sys.exit(0 if agree_all else 1)


if __name__ == "__main__":
    main()
