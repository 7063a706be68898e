"""The Python module against the orbtally program's files and a brute-force count of its own."""

import _thread
import itertools
import os
import random
import subprocess
import threading

import numpy as np
import pytest

import orbtally

ORBTALLY_BIN = os.environ.get("ORBTALLY_BIN", "orbtally")
EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "karate.gw")

# The catalogue's shapes (nodes 1..k, grouped by node orbit in numbering order).
SHAPES = [
    (3, [(1, 3), (2, 3)]), (3, [(1, 2), (1, 3), (2, 3)]),
    (4, [(1, 3), (2, 4), (3, 4)]), (4, [(1, 4), (2, 4), (3, 4)]),
    (4, [(1, 2), (1, 3), (2, 4), (3, 4)]), (4, [(1, 4), (2, 3), (2, 4), (3, 4)]),
    (4, [(1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]), (4, list(itertools.combinations(range(1, 5), 2))),
    (5, [(1, 3), (2, 4), (3, 5), (4, 5)]), (5, [(1, 4), (2, 5), (3, 5), (4, 5)]),
    (5, [(1, 5), (2, 5), (3, 5), (4, 5)]), (5, [(1, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 2), (2, 5), (3, 4), (3, 5), (4, 5)]), (5, [(1, 5), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 2), (1, 3), (2, 4), (3, 5), (4, 5)]), (5, [(1, 5), (2, 3), (2, 4), (3, 5), (4, 5)]),
    (5, [(1, 5), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 2), (1, 5), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 3), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 4), (1, 5), (2, 4), (2, 5), (3, 4), (3, 5)]),
    (5, [(1, 2), (1, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 4), (1, 5), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 5), (2, 3), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 3), (1, 5), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 2), (1, 3), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 4), (1, 5), (2, 3), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 2), (1, 3), (1, 5), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, [(1, 3), (1, 4), (1, 5), (2, 3), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]),
    (5, list(itertools.combinations(range(1, 6), 2))),
]


def brute_force(n, edges):
    """Graphlet totals and node orbits (n x 72) from every node set of 3 to 5 nodes."""
    nx = pytest.importorskip("networkx")
    from networkx.algorithms.isomorphism import GraphMatcher
    shapes, first = [], 0
    for k, shape_edges in SHAPES:
        h = nx.Graph(shape_edges)
        autos = list(GraphMatcher(h, h).isomorphisms_iter())
        orbit_of, orbits = {}, 0
        for v in range(1, k + 1):
            if v not in orbit_of:
                for a in autos:
                    orbit_of.setdefault(a[v], first + orbits)
                orbits += 1
        shapes.append((h, orbit_of))
        first += orbits
    assert first == 72
    g = nx.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from(edges)
    totals = np.zeros(29, dtype=np.uint64)
    orbits = np.zeros((n, 72), dtype=np.uint64)
    for k in (3, 4, 5):
        for subset in itertools.combinations(range(n), k):
            sub = g.subgraph(subset)
            if not nx.is_connected(sub):
                continue
            for gtype, (h, orbit_of) in enumerate(shapes):
                if h.number_of_nodes() != k or h.number_of_edges() != sub.number_of_edges():
                    continue
                matcher = GraphMatcher(sub, h)
                if matcher.is_isomorphic():
                    totals[gtype] += 1
                    for v, shape_node in matcher.mapping.items():
                        orbits[v, orbit_of[shape_node]] += 1
                    break
    return totals, orbits


def random_edges(n, p, seed):
    rng = random.Random(seed)
    return [(u, v) for u, v in itertools.combinations(range(n), 2) if rng.random() < p]


def write_leda(path, n, edges, labels=None):
    labels = labels or [str(v) for v in range(n)]
    with open(path, "w") as f:
        f.write(f"LEDA.GRAPH\nstring\nint\n-2\n{n}\n")
        f.writelines(f"|{{{label}}}|\n" for label in labels)
        f.write(f"{len(edges)}\n")
        f.writelines(f"{u + 1} {v + 1} 0 |{{}}|\n" for u, v in edges)


def program_files(tmp_path, graph, pairs):
    out = tmp_path / f"prog-{pairs}"
    out.mkdir()
    subprocess.run([ORBTALLY_BIN, f"--pairs={pairs}", str(graph), str(out / "r")], check=True,
                   capture_output=True)
    return {p.name[1:]: p.read_bytes() for p in out.iterdir()}


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_counts_match_a_brute_force_count(seed):
    n = 12
    edges = random_edges(n, 0.35, seed)
    totals, orbits = brute_force(n, edges)
    r = orbtally.count(np.array(edges).reshape(-1, 2), n=n, pairs="edges")
    assert (r.graphlets == totals).all()
    assert (r.node_orbits[:, 1:] == orbits).all()
    assert (r.node_orbits[:, 0] == np.bincount(np.array(edges).ravel(), minlength=n)).all()


@pytest.mark.parametrize("pairs", ["all", "edges", "none"])
@pytest.mark.parametrize("name", ["karate", "random"])
def test_write_gives_the_programs_files(tmp_path, name, pairs):
    graph = EXAMPLE
    if name == "random":
        # Two nodes of their own, a self-loop and a repeated edge besides a random graph.
        graph = tmp_path / "g.gw"
        write_leda(graph, 42, random_edges(40, 0.12, 9) + [(0, 0), (40, 41), (1, 0), (0, 1)])
    want = program_files(tmp_path, graph, pairs)
    r = orbtally.count(str(graph), format="leda", pairs=pairs, threads=2)
    (tmp_path / "py").mkdir()
    orbtally.write(r, str(tmp_path / "py" / "r"))
    got = {p.name[1:]: p.read_bytes() for p in (tmp_path / "py").iterdir()}
    assert got.keys() == want.keys()
    for suffix in want:
        assert got[suffix] == want[suffix], f"r{suffix}"
    # What the program wrote reads back as the same counts.
    back = orbtally.read(str(tmp_path / f"prog-{pairs}" / "r"))
    assert back.pairs == pairs
    assert back.nodes == r.nodes
    assert (back.graphlets == r.graphlets).all()
    assert (back.node_orbits == r.node_orbits).all()
    if pairs == "all":
        assert (back.nonedges == r.nonedges).all()
        assert (back.nonedge_orbits == r.nonedge_orbits).all()


def test_every_input_kind_gives_the_same_counts():
    nx = pytest.importorskip("networkx")
    ig = pytest.importorskip("igraph")
    sparse = pytest.importorskip("scipy.sparse")
    g = nx.karate_club_graph()
    ref = orbtally.count(g, pairs="all")
    assert ref.nodes == list(g.nodes())
    ends = np.array(list(g.edges()))
    matrix = sparse.coo_matrix((np.ones(len(ends)), (ends[:, 0], ends[:, 1])), shape=(34, 34))
    h = ig.Graph(n=34, edges=ends.tolist())
    h.vs["name"] = [f"v{i}" for i in range(34)]
    for other in [orbtally.count(ends, pairs="all"),
                  orbtally.count(ends[:, ::-1].copy(), n=34, pairs="all"),
                  orbtally.count(matrix.tocsr(), pairs="all"),
                  orbtally.count(matrix.T.tocsr() + matrix.tocsr(), pairs="all"),
                  orbtally.count(h, pairs="all")]:
        for name in ["graphlets", "node_orbits", "edges", "edge_orbits", "nonedges",
                     "nonedge_orbits"]:
            assert (getattr(other, name) == getattr(ref, name)).all(), name
    assert orbtally.count(h).nodes[:2] == ["v0", "v1"]
    # Self-loops are dropped, as the readers drop them.
    looped = nx.Graph(g)
    looped.add_edge(0, 0)
    assert (orbtally.count(looped).node_orbits == ref.node_orbits).all()


def test_bad_inputs_are_rejected():
    nx = pytest.importorskip("networkx")
    with pytest.raises(ValueError, match="directed"):
        orbtally.count(nx.DiGraph([(0, 1)]))
    with pytest.raises(ValueError, match="multigraph"):
        orbtally.count(nx.MultiGraph([(0, 1)]))
    with pytest.raises(ValueError, match="shape"):
        orbtally.count(np.array([1, 2, 3]))
    with pytest.raises(ValueError, match="pairs"):
        orbtally.count(np.array([[0, 1]]), pairs="some")
    with pytest.raises(ValueError, match="format"):
        orbtally.count("net.txt")
    with pytest.raises(orbtally.OrbtallyError, match="outside the nodes"):
        orbtally.count(np.array([[0, 5]]), n=3)
    with pytest.raises(orbtally.OrbtallyError, match="No such file"):
        orbtally.count("/nonexistent/net.txt", format="edges")


def test_results_own_the_librarys_buffers():
    r = orbtally.count(np.array([[0, 1], [1, 2], [2, 0], [2, 3]]), pairs="all")
    for a in (r.graphlets, r.node_orbits, r.edge_orbits, r.nonedge_orbits):
        assert not a.flags["OWNDATA"] and a.base is not None
        assert a.dtype == np.uint64
    assert r.edges.tolist() == [[0, 1], [0, 2], [1, 2], [2, 3]]
    assert r.nonedges.tolist() == [[0, 3], [1, 3]]


def big_graph():
    """A count of a few seconds made of many short roots."""
    rng = np.random.default_rng(5)
    return rng.integers(0, 20000, size=(300000, 2))


def test_progress_reports_and_stops():
    calls = []
    orbtally.count(np.array([[0, 1], [1, 2]]), progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (3, 3)

    class Bar:  # the parts of a tqdm bar that are used
        total = None
        n = 0

        def update(self, k):
            self.n += k

    bar = Bar()
    orbtally.count(np.array([[0, 1], [1, 2], [2, 3]]), progress=bar)
    assert bar.n == 4 and bar.total == 4

    def stop(done, total):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        orbtally.count(big_graph(), threads=2, progress=stop)


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_a_long_count(threads):
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            orbtally.count(big_graph(), threads=threads)
    finally:
        timer.cancel()


def test_the_example_runs(capsys):
    pytest.importorskip("networkx")
    import runpy
    runpy.run_path(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python",
                                "orbits_of_karate.py"))
    assert "pair 0 - 33: 1652 graphlets" in capsys.readouterr().out


def test_comparison_measures(tmp_path):
    nx = pytest.importorskip("networkx")
    a = orbtally.count(nx.karate_club_graph())
    b = orbtally.count(np.array(random_edges(34, 0.14, 4)), n=34)
    # Against itself.
    assert orbtally.rgf_distance(a, a) == 0
    assert orbtally.gdd_agreement(a, a).arithmetic == pytest.approx(1)
    assert orbtally.gcd(a, a) == 0 and orbtally.gcd(a, a, orbits=73) == 0
    assert orbtally.signature_similarity(a, 5, 5) == pytest.approx(1)
    # Symmetric, and the frequency distance as defined.
    assert orbtally.rgf_distance(a, b) == orbtally.rgf_distance(b, a)
    assert orbtally.gcd(a, b) == pytest.approx(orbtally.gcd(b, a))
    def freq(r):
        t = float(r.graphlets.sum())
        return -np.log(np.maximum(r.graphlets.astype(float), 1) / t)
    assert orbtally.rgf_distance(a, b) == pytest.approx(np.abs(freq(a) - freq(b)).sum())
    agreement = orbtally.gdd_agreement(a, b)
    assert agreement.per_orbit.shape == (73,)
    assert agreement.arithmetic == pytest.approx(agreement.per_orbit.mean())
    assert orbtally.gcm(a).shape == (11, 11)
    # The same numbers as the orbcompare program on the files of the same counts.
    orbtally.write(a, str(tmp_path / "a"))
    orbtally.write(b, str(tmp_path / "b"))
    compare = os.path.join(os.path.dirname(ORBTALLY_BIN), "..", "tools", "orbcompare", "orbcompare")
    if os.path.exists(compare):
        out = subprocess.run([compare, str(tmp_path / "a"), str(tmp_path / "b")], check=True,
                             capture_output=True, text=True).stdout.splitlines()
        row = dict(zip(out[0].split("\t"), out[1].split("\t")))
        assert float(row["rgf_distance"]) == pytest.approx(orbtally.rgf_distance(a, b), abs=1e-6)
        assert float(row["gcd11"]) == pytest.approx(orbtally.gcd(a, b), abs=1e-6)
        assert float(row["gdd_agreement_arithmetic"]) == pytest.approx(agreement.arithmetic,
                                                                       abs=1e-6)


def test_plots_are_drawn(tmp_path):
    pytest.importorskip("matplotlib")
    nx = pytest.importorskip("networkx")
    a = orbtally.count(nx.karate_club_graph())
    b = orbtally.count(nx.les_miserables_graph())
    orbtally.plot_gdd([a, b], orbits=range(16), labels=["karate", "les mis"],
                      path=str(tmp_path / "gdd.png"))
    orbtally.plot_gcm([a, b], path=str(tmp_path / "gcm.png"))
    for name, width in [("gdd.png", 1760), ("gcm.png", 800)]:
        data = (tmp_path / name).read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n" and len(data) > 10000
        assert int.from_bytes(data[16:20], "big") == width  # the width in the PNG header
