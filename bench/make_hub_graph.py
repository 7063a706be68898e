#!/usr/bin/env python3
"""Writes an edge list (`u v`, 0-based) of one hub joined to LEAVES leaves, for timing the
counter on a node of very high degree. The leaves are joined among themselves as SHAPE says:
`ring` (leaf i to leaf i + 1, the last to the first), `pairs` (leaf 2i to leaf 2i + 1) or
`star` (not at all); `shared` joins every leaf to a second hub instead (two hubs sharing all
their leaves). Nodes are numbered in order of first appearance: the hub comes last (after leaf 0
in a star and the shared ones), or first with `first` as the fourth argument (the two shared
hubs as nodes 0 and 2).

usage: make_hub_graph.py LEAVES SHAPE OUT.edges [last|first]
"""
import sys


def main(argv):
    if len(argv) not in (4, 5) or argv[2] not in ("ring", "pairs", "star", "shared"):
        sys.stderr.write(__doc__)
        return 1
    leaves, shape = int(argv[1]), argv[2]
    first = len(argv) == 5 and argv[4] == "first"
    hub = "h"
    spokes = [(hub, i) if first else (i, hub) for i in range(leaves)]
    if shape == "shared":
        second = [("k", i) if first else (i, "k") for i in range(leaves)]
        spokes = [spokes[0], second[0]] + spokes[1:] + second[1:] if first else spokes + second
    rim = []
    if shape == "ring":
        rim = [(i, (i + 1) % leaves) for i in range(leaves)]
    elif shape == "pairs":
        rim = [(i, i + 1) for i in range(0, leaves - 1, 2)]
    edges = spokes + rim if first else rim + spokes
    with open(argv[3], "w") as out:
        out.write("".join("%s %s\n" % e for e in edges))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
