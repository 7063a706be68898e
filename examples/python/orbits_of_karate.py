"""Node orbit vectors of Zachary's karate club with networkx and the orbtally module: which
members take the most central roles, and which non-adjacent pairs share the most graphlets.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/orbits_of_karate.py
"""

import networkx as nx
import numpy as np

import orbtally

graph = nx.karate_club_graph()
r = orbtally.count(graph, pairs="all")
print(r)
print("graphlet totals 1..29:", r.graphlets.tolist())

# Column 7 is node orbit 7, the centre of a three-leaf star ("CLAW_B [center]").
centres = np.argsort(-r.node_orbits[:, 7].astype(np.int64))[:5]
print("most often a star's centre:", [(r.nodes[v], int(r.node_orbits[v, 7])) for v in centres])

# Non-adjacent pairs that lie together in the most graphlets: candidates for a missing tie.
together = r.nonedge_orbits.sum(axis=1)
for k in np.argsort(-together.astype(np.int64))[:5]:
    u, x = r.nonedges[k]
    print(f"pair {r.nodes[u]} - {r.nodes[x]}: {int(together[k])} graphlets")
