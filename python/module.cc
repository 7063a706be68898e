// The compiled half of the Python module: counts a graph given as an edge array, or read from
// a file, through the library and hands the results to numpy without copying them.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compare.h"
#include "orbtally/orbtally.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

// A numpy array of `rows` x `columns` (or of `rows` when `columns` is 0) over the buffer of
// `values`, which the array then owns.
template <typename Out>
py::array own(std::vector<std::int64_t>&& values, std::int64_t rows, std::int64_t columns) {
  // The buffer is reinterpreted and not converted, so the element type must have the same width as
  // the stored integers. The caller must also pass a shape that matches the number of values,
  // since the shape is not checked here.
  static_assert(sizeof(Out) == sizeof(std::int64_t));
  // Moving the vector to the heap keeps its buffer alive after this function returns. The capsule
  // becomes the base object of the array and deletes the vector once no array refers to it.
  auto* held = new std::vector<std::int64_t>(std::move(values));
  py::capsule owner(held, [](void* p) { delete static_cast<std::vector<std::int64_t>*>(p); });
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows)};
  if (columns > 0) shape.push_back(static_cast<py::ssize_t>(columns));
  return py::array_t<Out>(shape, reinterpret_cast<const Out*>(held->data()), owner);
}

orbtally::PairMode pair_mode(const std::string& pairs) {
  if (pairs == "all") return orbtally::PairMode::kAll;
  if (pairs == "edges") return orbtally::PairMode::kEdges;
  if (pairs == "none") return orbtally::PairMode::kNone;
  throw py::value_error("pairs is \"all\", \"edges\" or \"none\", not \"" + pairs + "\"");
}

// Counts `net` without the GIL. Every tenth of a second the count takes the GIL back to look
// for a pending Ctrl-C and to call `progress(finished, total)`; either stops it.
py::dict count(const orbtally::Network& net, const std::string& pairs, int threads,
               std::uint64_t memory_budget, py::object progress) {
  orbtally::CountOptions options;
  options.pairs = pair_mode(pairs);
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
  options.threads = threads;
  options.memory_budget = memory_budget;
  // Tells a stop caused by a Python exception from a cancellation that came from elsewhere. The
  // callback sets it on both paths where it returns false.
  bool python_error = false;
  // Starting at the present time lets the first report through at once; `last` starts at -1 so
  // that even a report of 0 finished counts as new.
  Clock::time_point next = Clock::now();
  std::int64_t last = -1;
  options.progress = [&](std::int64_t finished, std::int64_t total) {
    const bool end = finished == total;
    // Calls that come too early return before touching the GIL, which keeps frequent reports
    // cheap. The final report, where finished equals total, is exempt from the wait.
    if (!end && Clock::now() < next) return true;
    next = Clock::now() + std::chrono::milliseconds(100);
    // The count runs with the GIL released, so it must be taken back before the signal check or
    // the Python callback.
    py::gil_scoped_acquire gil;
    // A nonzero result means that a signal handler has raised and Python already holds the
    // exception, so it is enough to set the flag and stop.
    if (PyErr_CheckSignals() != 0) {
      python_error = true;
      return false;
    }
    // An unchanged number is not reported twice, but the signal check above has still run. The
    // return value of the Python callback is ignored; to stop the count it must raise.
    if (!progress.is_none() && finished != last) {
      last = finished;
      try {
        progress(finished, total);
      } catch (py::error_already_set& e) {
        // The error goes back to Python as the pending exception instead of travelling through the
        // counting library as a C++ exception.
        e.restore();
        python_error = true;
        return false;
      }
    }
    return true;
  };

  orbtally::Counts c;
  {
    // The inner block ends the release before the pending error is raised and the result arrays
    // are built, both of which need the GIL.
    py::gil_scoped_release released;
    try {
      c = orbtally::count_graph(net, options);
    } catch (const orbtally::Cancelled&) {
      if (!python_error) throw;
    }
  }
  // Tested whether or not the count threw Cancelled, so an exception raised during the last report
  // is not lost. The constructor picks up the pending Python error.
  if (python_error) throw py::error_already_set();

  py::dict r;
  const std::int64_t n = c.n, m = c.m;
  // Taken before the vectors are moved out below. Two ends are stored per pair, so 6 entries mean
  // 3 rows.
  const std::int64_t k = static_cast<std::int64_t>(c.nonedges.size() / 2);
  // The totals are copied into a vector because `own` takes over a vector; zero columns makes the
  // result one-dimensional.
  r["graphlets"] =
      own<std::uint64_t>(std::vector<std::int64_t>(c.graphlets.begin(), c.graphlets.end()),
                         orbtally::kGraphletCount, 0);
  r["node_orbits"] = own<std::uint64_t>(std::move(c.node_orbits), n, orbtally::kNodeColumns);
  r["edges"] = own<std::int64_t>(std::move(c.edges), m, 2);
  // A result that the mode does not count has no key in the dictionary, so Python code must test
  // for the key and not for an empty array.
  if (options.pairs != orbtally::PairMode::kNone)
    r["edge_orbits"] = own<std::uint64_t>(std::move(c.edge_orbits), m, orbtally::kEdgeColumns);
  if (options.pairs == orbtally::PairMode::kAll) {
    r["nonedges"] = own<std::int64_t>(std::move(c.nonedges), k, 2);
    r["nonedge_orbits"] =
        own<std::uint64_t>(std::move(c.nonedge_orbits), k, orbtally::kNonEdgeColumns);
  }
  r["declared_edges"] = net.declared_edges();
  return r;
}

std::vector<std::string> labels_of(const orbtally::Network& net) {
  std::vector<std::string> labels;
  labels.reserve(static_cast<std::size_t>(net.num_nodes()));
  for (std::int64_t v = 0; v < net.num_nodes(); ++v) labels.push_back(net.label(v));
  return labels;
}

using Matrix = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// An (n, 73) node x orbit matrix: degree, then node orbits 1..72.
const std::int64_t* node_matrix(const Matrix& m, const char* what) {
  // The dimension test comes first because shape(1) exists only for arrays with at least two
  // dimensions. The returned pointer borrows the buffer of `m` and is valid only while that array
  // lives.
  if (m.ndim() != 2 || m.shape(1) != orbcompare::kOrbits)
    throw py::value_error(std::string(what) + " must have 73 columns (degree, orbits 1..72)");
  return m.data();
}

py::array_t<double> correlation_matrix(const Matrix& nodes, const std::vector<int>& orbits) {
  // The orbits serve as column indices into the node matrix, so they are checked before the
  // computation. Orbit 0 is the degree column.
  for (int j : orbits)
    if (j < 0 || j >= orbcompare::kOrbits) throw py::value_error("orbits lie between 0 and 72");
  const std::int64_t* data = node_matrix(nodes, "node_orbits");
  const int m = static_cast<int>(orbits.size());
  std::vector<double> gcm = orbcompare::correlation_matrix(
      data, static_cast<std::size_t>(nodes.shape(0)), orbits.data(), m);
  py::array_t<double> out({m, m});
  std::copy(gcm.begin(), gcm.end(), out.mutable_data());
  return out;
}

}  // namespace

PYBIND11_MODULE(_orbtally, m) {
  m.doc() = "The compiled counter behind orbtally.count; use the orbtally package.";
  py::register_exception<orbtally::RunError>(m, "OrbtallyError", PyExc_RuntimeError);

  m.def(
      "count_edges",
      [](std::int64_t n, py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> ends,
         const std::string& pairs, int threads, std::uint64_t memory_budget, py::object progress) {
        // An empty edge list must still have the shape (0, 2); a plain empty array has one
        // dimension and is refused.
        if (ends.ndim() != 2 || ends.shape(1) != 2)
          throw py::value_error("the edge array must have two columns");
        const orbtally::Network net =
            orbtally::Network::from_edge_array(n, ends.data(), ends.shape(0));
        return count(net, pairs, threads, memory_budget, std::move(progress));
      },
      py::arg("n"), py::arg("ends"), py::arg("pairs"), py::arg("threads"), py::arg("memory_budget"),
      py::arg("progress"));

  m.def(
      "count_file",
      [](const std::string& path, const std::string& format, const std::string& pairs, int threads,
         std::uint64_t memory_budget, py::object progress) {
        if (format != "leda" && format != "edges")
          throw py::value_error("format is \"leda\" or \"edges\", not \"" + format + "\"");
        orbtally::Network net = [&] {
          // Reading needs no Python object, so other Python threads can run meanwhile. The GIL is
          // back when the lambda returns or throws, before `count` releases it again for its own
          // work.
          py::gil_scoped_release released;
          return format == "leda" ? orbtally::Network::read_leda(path)
                                  : orbtally::Network::read_edge_list(path);
        }();
        py::dict r = count(net, pairs, threads, memory_budget, std::move(progress));
        r["labels"] = labels_of(net);
        return r;
      },
      py::arg("path"), py::arg("format"), py::arg("pairs"), py::arg("threads"),
      py::arg("memory_budget"), py::arg("progress"));

  // The comparison measures, over the arrays of two results.
  m.def("rgf_distance", [](const Matrix& a, const Matrix& b) {
    if (a.size() != orbcompare::kGraphlets || b.size() != orbcompare::kGraphlets)
      throw py::value_error("graphlet totals have 29 values");
    return orbcompare::rgf_distance(a.data(), b.data());
  });
  m.def("gdd_agreement", [](const Matrix& a, const Matrix& b) {
    // Each matrix passes its own row count, so the two graphs may differ in size.
    const auto da = orbcompare::degree_distributions(node_matrix(a, "node_orbits"),
                                                     static_cast<std::size_t>(a.shape(0)));
    const auto db = orbcompare::degree_distributions(node_matrix(b, "node_orbits"),
                                                     static_cast<std::size_t>(b.shape(0)));
    const orbcompare::Agreement g = orbcompare::gdd_agreement(da, db);
    py::array_t<double> per_orbit(orbcompare::kOrbits);
    std::copy(g.orbit.begin(), g.orbit.end(), per_orbit.mutable_data());
    return py::make_tuple(g.arithmetic, g.geometric, per_orbit);
  });
  m.def("gdd", [](const Matrix& a, int orbit) {
    if (orbit < 0 || orbit >= orbcompare::kOrbits)
      throw py::value_error("orbits lie between 0 and 72");
    const auto d = orbcompare::degree_distributions(node_matrix(a, "node_orbits"),
                                                    static_cast<std::size_t>(a.shape(0)));
    return d[static_cast<std::size_t>(orbit)];
  });
  m.def("correlation_matrix", &correlation_matrix);
  m.def("correlation_distance", [](const Matrix& a, const Matrix& b,
                                   const std::vector<int>& orbits) {
    const auto ga = correlation_matrix(a, orbits), gb = correlation_matrix(b, orbits);
    return orbcompare::correlation_distance(ga.data(), gb.data(), static_cast<int>(orbits.size()));
  });
  m.def("signature_similarity", [](const Matrix& a, std::int64_t u, std::int64_t v) {
    const std::int64_t* data = node_matrix(a, "node_orbits");
    // Negative rows are refused and do not count from the end as in Python. With 5 rows the valid
    // range is 0 to 4.
    if (u < 0 || v < 0 || u >= a.shape(0) || v >= a.shape(0))
      throw py::index_error("node rows lie between 0 and " + std::to_string(a.shape(0) - 1));
    // Rows lie one after another with 73 values each, so node 2 starts at element 146.
    return orbcompare::signature_similarity(data + u * orbcompare::kOrbits,
                                            data + v * orbcompare::kOrbits);
  });
  m.attr("ORBITS_11") =
      std::vector<int>(orbcompare::kOrbits11.begin(), orbcompare::kOrbits11.end());
}
