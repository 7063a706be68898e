"""Link prediction with orbit counts, measured: hide a share of a network's edges, rank the
non-adjacent pairs of what is left by pairscore, and count how many hidden edges are among the
K best pairs.

    python3 examples/link_prediction.py [--bin build] [--hide 0.1] [--top 10] [--seed 1] NET.gw

NET.gw is a LEDA file (examples/karate.gw). The programs are taken from the build folder
(orbtally/orbtally, tools/orbfold/orbfold, tools/pairscore/pairscore). It prints the precision
at K (hidden edges among the K best pairs, over K) next to what a random choice among the
candidates would give on average. It measures this network and this split only.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile


def read_leda(path):
    """Labels and edges (as label pairs) of a LEDA file as the project's examples write it."""
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    i = 0
    while not lines[i].strip().lstrip("-").isdigit() or lines[i].strip().startswith("-"):
        i += 1
    n = int(lines[i])
    labels = [lines[i + 1 + k].strip()[2:-2].strip() for k in range(n)]
    i += 1 + n
    m = int(lines[i])
    edges = set()
    for line in lines[i + 1:i + 1 + m]:
        u, v = (int(w) - 1 for w in line.split()[:2])
        if u != v:
            edges.add((min(u, v), max(u, v)))
    return labels, sorted(edges)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("network")
    parser.add_argument("--bin", default="build")
    parser.add_argument("--hide", type=float, default=0.1)
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    labels, edges = read_leda(args.network)
    rng = random.Random(args.seed)
    hidden = set(rng.sample(edges, max(1, round(args.hide * len(edges)))))
    kept = [e for e in edges if e not in hidden]
    names = {frozenset((labels[u], labels[v])) for u, v in hidden}

    with tempfile.TemporaryDirectory() as work:
        train = os.path.join(work, "train.txt")
        with open(train, "w", encoding="utf-8") as f:
            f.writelines(f"{labels[u]} {labels[v]}\n" for u, v in kept)
        stem = os.path.join(work, "out")
        run = lambda *cmd: subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
        run(os.path.join(args.bin, "orbtally", "orbtally"), "--format=edges", train, stem)
        run(os.path.join(args.bin, "tools", "orbfold", "orbfold"), "--nonedges",
            stem + ".orbtallys", stem + ".fold")
        run(os.path.join(args.bin, "tools", "pairscore", "pairscore"), f"--top={args.top}",
            stem + ".fold", stem + ".top")
        with open(stem + ".top", encoding="utf-8") as f:
            best = [line.split() for line in f]
        with open(stem + ".fold", encoding="utf-8") as f:
            candidates = sum(1 for _ in f)

    hits = sum(1 for a, b, _ in best if frozenset((a, b)) in names)
    print(f"{len(edges)} edges, {len(hidden)} hidden, {candidates} candidate pairs "
          f"(non-adjacent, within distance 4 in what is left)")
    for a, b, score in best:
        print(f"  {a} {b} {score}{'  hidden edge' if frozenset((a, b)) in names else ''}")
    print(f"precision at {len(best)}: {hits}/{len(best)} = {hits / max(1, len(best)):.2f}; "
          f"a random choice among the candidates: {len(hidden) / max(1, candidates):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
