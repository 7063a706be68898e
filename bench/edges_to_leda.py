#!/usr/bin/env python3
"""Writes a plain `u v` edge list (0-based ids, optionally gzipped) as a LEDA native graph file.

Node k of the node section is labelled `k`; edge lines are `u+1 v+1 0 |{}|`. The node count is
one more than the largest id. Lines that are empty or start with # or % are skipped. Prints
"nodes edges max_degree" of the simple graph (self-loops and repeated pairs not counted).

usage: edges_to_leda.py INPUT(.edges|.edges.gz) OUTPUT.leda
"""
import gzip
import sys


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    src, dst = argv[1], argv[2]
    opener = gzip.open if src.endswith(".gz") else open
    edges = []
    top = -1
    with opener(src, "rt") as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0][0] in "#%":
                continue
            u, v = int(parts[0]), int(parts[1])
            edges.append((u, v))
            top = max(top, u, v)
    n = top + 1
    degree = [0] * n
    seen = set()
    for u, v in edges:
        if u != v and (min(u, v), max(u, v)) not in seen:
            seen.add((min(u, v), max(u, v)))
            degree[u] += 1
            degree[v] += 1
    with open(dst, "w") as out:
        out.write("LEDA.GRAPH\nstring\nint\n-2\n%d\n" % n)
        out.write("".join("|{%d}|\n" % k for k in range(n)))
        out.write("%d\n" % len(edges))
        out.write("".join("%d %d 0 |{}|\n" % (u + 1, v + 1) for u, v in edges))
    print(n, len(seen), max(degree, default=0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
