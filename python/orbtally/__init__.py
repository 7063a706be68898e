"""Graphlet and orbit counts of undirected networks, as numpy arrays.

    import orbtally, networkx as nx
    r = orbtally.count(nx.karate_club_graph(), pairs="edges")
    r.graphlets       # (29,) uint64: instances of graphlets 1..29
    r.node_orbits     # (n, 73) uint64: column 0 the degree, columns 1..72 node orbits 1..72
    r.nodes           # the node of each row (networkx keys, igraph names or ids, labels)
    r.edges           # (m, 2) row numbers, smaller first, by smaller then larger row
    r.edge_orbits     # (m, 69) uint64: column 0 is 1, columns 1..68 edge orbits 1..68
    r.nonedges        # with pairs="all": (k, 2) row numbers of every non-adjacent pair at
    r.nonedge_orbits  #   distance 2 to 4, and (k, 49) uint64: non-edge orbits 69..117

The numbering is that of the orbtally program (`orbtally --list-orbits` prints it), and so
are the counts: `write(r, stem)` writes the files the program would write.

A count runs without the GIL, on every core unless `threads` says otherwise; Ctrl-C stops it
with KeyboardInterrupt.
"""

import os as _os

import numpy as _np

from collections import namedtuple as _namedtuple

from . import _orbtally
from ._orbtally import OrbtallyError, count_edges as _count_edges, count_file as _count_file

__all__ = ["count", "read", "write", "Result", "OrbtallyError", "rgf_distance", "gdd_agreement",
           "gcm", "gcd", "signature_similarity", "plot_gdd", "plot_gcm"]

NUM_GRAPHLETS = 29
NUM_NODE_ORBITS = 72
NUM_EDGE_ORBITS = 68
NUM_NONEDGE_ORBITS = 49


class Result:
    """The counts of one network (see the module's documentation for the arrays)."""

    def __init__(self, arrays, nodes, pairs):
        self.pairs = pairs
        self.nodes = nodes
        self.graphlets = arrays["graphlets"]
        self.node_orbits = arrays["node_orbits"]
        self.edges = arrays["edges"]
        self.edge_orbits = arrays.get("edge_orbits")
        self.nonedges = arrays.get("nonedges")
        self.nonedge_orbits = arrays.get("nonedge_orbits")
        # Edge lines of the input, self-loops and repeats included (the program's e_00_freq).
        self.declared_edges = int(arrays.get("declared_edges", len(self.edges)))

    @property
    def n(self):
        return self.node_orbits.shape[0]

    def __repr__(self):
        parts = [f"{self.n} nodes", f"{len(self.edges)} edges"]
        if self.nonedges is not None:
            parts.append(f"{len(self.nonedges)} non-adjacent pairs")
        return f"<orbtally.Result pairs={self.pairs!r}: {', '.join(parts)}>"


def _progress_callable(progress):
    """A function (finished, total) from a callable or a tqdm-like bar (update, total)."""
    if progress is None or not hasattr(progress, "update"):
        return progress
    bar = progress
    state = {"done": 0}

    def report(finished, total):
        if getattr(bar, "total", None) != total:
            try:
                bar.total = total
            except AttributeError:
                pass
        bar.update(finished - state["done"])
        state["done"] = finished

    return report


def _from_networkx(graph):
    if graph.is_directed():
        raise ValueError("a directed networkx graph: orbits are counted in undirected graphs "
                         "(pass graph.to_undirected())")
    if graph.is_multigraph():
        raise ValueError("a networkx multigraph: pass networkx.Graph(graph) to keep one edge "
                         "per pair")
    nodes = list(graph.nodes())
    index = {v: i for i, v in enumerate(nodes)}
    m = graph.number_of_edges()
    ends = _np.fromiter((index[v] for e in graph.edges() for v in e), dtype=_np.int64,
                        count=2 * m).reshape(m, 2)
    return len(nodes), ends, nodes


def _from_igraph(graph):
    if graph.is_directed():
        raise ValueError("a directed igraph graph: orbits are counted in undirected graphs "
                         "(pass graph.as_undirected())")
    n = graph.vcount()
    nodes = graph.vs["name"] if "name" in graph.vs.attributes() else list(range(n))
    ends = _np.array(graph.get_edgelist(), dtype=_np.int64).reshape(-1, 2)
    return n, ends, nodes


def _from_sparse(matrix):
    rows, columns = matrix.shape
    if rows != columns:
        raise ValueError(f"an adjacency matrix must be square, not {rows} x {columns}")
    coo = matrix.tocoo()
    keep = coo.data != 0
    ends = _np.stack([coo.row[keep], coo.col[keep]], axis=1).astype(_np.int64)
    return rows, ends, list(range(rows))


def _from_array(array, n):
    ends = _np.asarray(array)
    if ends.ndim != 2 or ends.shape[1] != 2:
        raise ValueError(f"an edge array must have shape (m, 2), not {ends.shape}")
    if ends.size and not _np.issubdtype(ends.dtype, _np.integer):
        raise ValueError(f"an edge array must hold integers, not {ends.dtype}")
    ends = ends.astype(_np.int64, copy=False)
    if n is None:
        n = int(ends.max()) + 1 if ends.size else 0
    return n, ends, list(range(n))


def count(graph, pairs="edges", threads=0, *, n=None, format=None, memory_budget=0,
          progress=None):
    """Counts the graphlets and orbits of `graph`.

    graph: a networkx Graph, an igraph Graph, a scipy.sparse adjacency matrix, an (m, 2)
        integer array of node numbers (nodes 0..n-1; `n` defaults to the largest number + 1),
        or the path of a file with `format="leda"` or `format="edges"`. Directed graphs and
        multigraphs are rejected; self-loops and repeated edges are dropped.
    pairs: "edges" (node and edge orbits), "none" (node orbits) or "all" (also every
        non-adjacent pair at distance 2 to 4).
    threads: 0 for every core.
    memory_budget: bytes the counters may take (0: what the machine has).
    progress: a function (finished, total) called now and then, or a tqdm-like bar.
    """
    report = _progress_callable(progress)
    if isinstance(graph, (str, bytes, _os.PathLike)):
        if format not in ("leda", "edges"):
            raise ValueError('a file needs format="leda" or format="edges"')
        arrays = _count_file(_os.fsdecode(graph), format, pairs, threads, memory_budget, report)
        return Result(arrays, arrays["labels"], pairs)
    module = type(graph).__module__ or ""
    if module.startswith("networkx"):
        size, ends, nodes = _from_networkx(graph)
    elif module.startswith("igraph"):
        size, ends, nodes = _from_igraph(graph)
    elif hasattr(graph, "tocoo") and hasattr(graph, "shape"):
        size, ends, nodes = _from_sparse(graph)
    else:
        size, ends, nodes = _from_array(graph, n)
    arrays = _count_edges(size, ends, pairs, threads, memory_budget, report)
    return Result(arrays, nodes, pairs)


# ---- The program's files.

def _distribution(values):
    """Lines "value\\tnumber" over the positive values, or "0\\t0" when there is none."""
    values = values[values > 0]
    if values.size == 0:
        return "0\t0\n"
    distinct, numbers = _np.unique(values, return_counts=True)
    return "".join(f"{v}\t{c}\n" for v, c in zip(distinct.tolist(), numbers.tolist()))


def _rows(labels, first, second, middle, values):
    """Lines "<label> <label><middle> v1 v2 ..." for pair rows."""
    text = [" ".join(map(str, row)) for row in values.tolist()]
    return "".join(f"{labels[u]} {labels[x]}{middle} {t}\n"
                   for u, x, t in zip(first.tolist(), second.tolist(), text))


def write(result, stem):
    """Writes the files that `orbtally` writes for output name `stem`, byte for byte: the
    totals (`stem` and `stem.gr_freq`), the node-orbit and degree distributions, `stem.ndump2`
    and, as `result.pairs` allows, the pair files and pair distributions."""
    labels = [str(v) for v in result.nodes]
    totals = "".join(f"{g + 1}\t{c}\n" for g, c in enumerate(result.graphlets.tolist()))
    files = {"": totals, ".gr_freq": totals}
    orbits = result.node_orbits
    for j in range(1, NUM_NODE_ORBITS + 1):
        files[f".cl_{j:02d}_freq"] = _distribution(orbits[:, j])
    degrees, numbers = _np.unique(orbits[:, 0], return_counts=True)
    files[".cl_00_freq"] = "".join(f"{d}\t{c}\n" for d, c in zip(degrees.tolist(), numbers.tolist()))
    files[".ndump2"] = "".join(f"{labels[v]} {' '.join(map(str, row))}\n"
                               for v, row in enumerate(orbits.tolist()))
    if result.pairs != "none":
        edges, edge_orbits = result.edges, result.edge_orbits
        lined = edge_orbits[:, 1:].any(axis=1)  # an edge in no graphlet has no line
        e_first, e_second, e_values = edges[lined, 0], edges[lined, 1], edge_orbits[lined, 1:]
        files[".ecounts"] = _rows(labels, e_first, e_second, " 1", e_values)
        files[".e_00_freq"] = f"1 {result.declared_edges}"
        dists = [_np.repeat(e_values[:, k], 2) for k in range(NUM_EDGE_ORBITS)]
        if result.pairs == "all":
            ne_first, ne_second = result.nonedges[:, 0], result.nonedges[:, 1]
            ne_values = result.nonedge_orbits
            files[".necounts"] = _rows(labels, ne_first, ne_second, "", ne_values)
            dists += [_np.repeat(ne_values[:, k], 2) for k in range(NUM_NONEDGE_ORBITS)]
            # Per node: its edge lines, then its non-edge lines, each by partner.
            zeros_e = _np.zeros((len(e_values), NUM_NONEDGE_ORBITS), dtype=e_values.dtype)
            zeros_ne = _np.zeros((len(ne_values), NUM_EDGE_ORBITS), dtype=ne_values.dtype)
            first = _np.concatenate([e_first, ne_first])
            second = _np.concatenate([e_second, ne_second])
            kind = _np.concatenate([_np.zeros(len(e_first)), _np.ones(len(ne_first))])
            values = _np.concatenate([_np.hstack([e_values, zeros_e]),
                                      _np.hstack([zeros_ne, ne_values])])
            order = _np.lexsort((second, kind, first))
            files[".orbtallys"] = _rows(labels, first[order], second[order], " 1", values[order])
        for k, values in enumerate(dists):
            files[f".e_{k + 1:02d}_freq"] = _distribution(values)
    for suffix, text in files.items():
        with open(stem + suffix, "w", encoding="utf-8", newline="") as out:
            out.write(text)


def _read_rows(path):
    """The label pairs and the columns after them of a pair file."""
    first, second, values = [], [], []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            words = line.split(" ")
            first.append(words[0])
            second.append(words[1])
            values.append([int(w) for w in words[2:]])
    return first, second, values


def read(stem):
    """The counts that an earlier run of `orbtally` wrote for output name `stem`. The nodes
    are the labels of `stem.ndump2`; edges come from `stem.ecounts` (an edge in no graphlet has
    no line there, so it is missing), non-adjacent pairs from `stem.necounts`."""
    with open(stem + ".gr_freq", encoding="utf-8") as totals:
        graphlets = _np.array([int(line.split("\t")[1]) for line in totals], dtype=_np.uint64)
    nodes, rows = [], []
    with open(stem + ".ndump2", encoding="utf-8") as dump:
        for line in dump:
            words = line.split(" ")
            nodes.append(words[0])
            rows.append([int(w) for w in words[1:]])
    index = {v: i for i, v in enumerate(nodes)}
    arrays = {"graphlets": graphlets,
              "node_orbits": _np.array(rows, dtype=_np.uint64).reshape(-1, NUM_NODE_ORBITS + 1),
              "edges": _np.zeros((0, 2), dtype=_np.int64)}
    pairs = "none"
    if _os.path.exists(stem + ".ecounts"):
        pairs = "edges"
        first, second, values = _read_rows(stem + ".ecounts")
        arrays["edges"] = _np.array([[index[u], index[x]] for u, x in zip(first, second)],
                                    dtype=_np.int64).reshape(-1, 2)
        arrays["edge_orbits"] = _np.array(values, dtype=_np.uint64).reshape(-1, NUM_EDGE_ORBITS + 1)
        with open(stem + ".e_00_freq", encoding="utf-8") as e00:
            arrays["declared_edges"] = int(e00.read().split(" ")[1])
    if _os.path.exists(stem + ".necounts"):
        pairs = "all"
        first, second, values = _read_rows(stem + ".necounts")
        arrays["nonedges"] = _np.array([[index[u], index[x]] for u, x in zip(first, second)],
                                       dtype=_np.int64).reshape(-1, 2)
        arrays["nonedge_orbits"] = _np.array(values, dtype=_np.uint64).reshape(
            -1, NUM_NONEDGE_ORBITS)
    return Result(arrays, nodes, pairs)


# ---- Comparing networks and nodes (the measures of the orbcompare program).

Agreement = _namedtuple("Agreement", ["arithmetic", "geometric", "per_orbit"])


def _orbit_list(orbits):
    if orbits == 11:
        return list(_orbtally.ORBITS_11)
    if orbits == 73:
        return list(range(73))
    return [int(j) for j in orbits]


def rgf_distance(a, b):
    """Relative graphlet frequency distance of two results: the sum over graphlets of
    |F_i(a) - F_i(b)|, F_i = -log(N_i / T); an absent graphlet counts as occurring once."""
    return _orbtally.rgf_distance(a.graphlets, b.graphlets)


def gdd_agreement(a, b):
    """Graphlet degree distribution agreement: (arithmetic, geometric, per_orbit) over the
    73 orbits (0 the degree)."""
    return Agreement(*_orbtally.gdd_agreement(a.node_orbits, b.node_orbits))


def gcm(result, orbits=11):
    """The graphlet correlation matrix: Spearman correlations between the orbit columns (11:
    the non-redundant orbits 0, 1, 2, 4..11; 73: every orbit; or a list of orbit numbers)."""
    return _orbtally.correlation_matrix(result.node_orbits, _orbit_list(orbits))


def gcd(a, b, orbits=11):
    """Graphlet correlation distance: the Euclidean distance between the upper triangles of
    the two correlation matrices."""
    return _orbtally.correlation_distance(a.node_orbits, b.node_orbits, _orbit_list(orbits))


def _row(result, node):
    try:
        return result.nodes.index(node)
    except ValueError:
        if isinstance(node, int) and 0 <= node < result.n:
            return node
        raise KeyError(f"no node {node!r}") from None


def signature_similarity(result, u, v):
    """Node signature similarity of nodes u and v (node keys as in result.nodes, or rows):
    1 for the same orbit vector, towards 0 for very different ones."""
    return _orbtally.signature_similarity(result.node_orbits, _row(result, u), _row(result, v))


def plot_gdd(results, orbits=None, labels=None, path=None):
    """The graphlet degree distributions of several results overlaid, one log-log panel per
    orbit (all 73, or the orbit numbers given). Saved to `path` when given; returns the
    matplotlib figure."""
    import matplotlib
    if path is not None:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    orbits = list(range(73)) if orbits is None else [int(j) for j in orbits]
    labels = labels or [f"network {i + 1}" for i in range(len(results))]
    columns = min(8, len(orbits))
    rows = (len(orbits) + columns - 1) // columns
    fig, axes = plt.subplots(rows, columns, figsize=(2.2 * columns, 2.0 * rows), squeeze=False)
    for panel, j in zip(axes.flat, orbits):
        for r, label in zip(results, labels):
            dist = _orbtally.gdd(r.node_orbits, j)
            if dist:
                k, d = zip(*dist)
                panel.loglog(k, _np.array(d) / r.n, ".", markersize=3, label=label)
        panel.set_title(f"orbit {j}", fontsize=8)
        panel.tick_params(which="both", labelsize=6)
    for panel in list(axes.flat)[len(orbits):]:
        panel.axis("off")
    axes.flat[0].legend(fontsize=6)
    fig.supxlabel("k: times a node touches the orbit")
    fig.supylabel("share of nodes")
    fig.tight_layout()
    if path is not None:
        fig.savefig(path, dpi=100)
    return fig


def plot_gcm(results, labels=None, orbits=11, path=None):
    """The graphlet correlation matrices of several results as heat maps side by side."""
    import matplotlib
    if path is not None:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    names = _orbit_list(orbits)
    labels = labels or [f"network {i + 1}" for i in range(len(results))]
    fig, axes = plt.subplots(1, len(results), figsize=(4 * len(results), 3.6), squeeze=False)
    for panel, r, label in zip(axes.flat, results, labels):
        image = panel.imshow(gcm(r, names), vmin=-1, vmax=1, cmap="RdBu_r")
        panel.set_xticks(range(len(names)), names, fontsize=6)
        panel.set_yticks(range(len(names)), names, fontsize=6)
        panel.set_title(label, fontsize=9)
    fig.colorbar(image, ax=list(axes.flat), shrink=0.8)
    if path is not None:
        fig.savefig(path, dpi=100)
    return fig
