#!/usr/bin/env python3
"""Writes a large synthetic graph for timing the readers: NODES nodes, EDGES edge lines with
ends drawn at random (seeded; a few self-loops and repeats among them), as an edge list
(`u v`, 0-based) and as the LEDA file of the same graph (node k labelled `k`, edge lines
`u+1 v+1 0 |{}|`), so that both inputs give the same graph.

usage: make_big_graph.py NODES EDGES OUT.edges OUT.leda [SEED]
"""
import random
import sys


def main(argv):
    if len(argv) not in (5, 6):
        sys.stderr.write(__doc__)
        return 1
    n, m = int(argv[1]), int(argv[2])
    rng = random.Random(int(argv[5]) if len(argv) == 6 else 1)
    block = 1 << 16
    with open(argv[3], "w") as edges, open(argv[4], "w") as leda:
        leda.write("LEDA.GRAPH\nstring\nint\n-2\n%d\n" % n)
        for start in range(0, n, block):
            leda.write("".join("|{%d}|\n" % k for k in range(start, min(n, start + block))))
        leda.write("%d\n" % m)
        # Ends skewed towards small numbers, so that some nodes have high degree.
        pick = lambda: min(n - 1, int(n * rng.random() ** 2))
        for start in range(0, m, block):
            pairs = [(pick(), pick()) for _ in range(min(block, m - start))]
            edges.write("".join("%d %d\n" % p for p in pairs))
            leda.write("".join("%d %d 0 |{}|\n" % (u + 1, v + 1) for u, v in pairs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
