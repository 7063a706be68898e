/*
 * Divides the raw counters by the overcount of their graphlet and prints the quotients as text,
 * leaving the store unchanged. Totals, node results and pair results are separate calls that share
 * the read-only counters and no other state. Most distributions take the same path: quotients are
 * tallied in an ordered map, which is then printed in ascending order of value. The node results
 * are also checked against the graphlet totals, and a mismatch is reported and counted but does
 * not stop the output. The pair writer closes the three pair files it was handed, so a caller can
 * add nothing to them afterwards.
 */
#include "writers.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "errors.h"

namespace orbtally {
namespace {

using Distribution = std::map<Count, Count>;

void open_or_fail(OutFile& f, const std::string& path) {
  // errno is read straight after the failed open, before another library call can overwrite it.
  if (!f.open(path)) fail_system(path, errno);
}

// "%lld\t%lld\n" per entry, or "0\t0\n" when empty. Returns the sum of value x number.
Count write_distribution(OutFile& out, const Distribution& dist) {
  Count found = 0;
  for (const auto& [value, number] : dist) {
    out.put_int(value);
    out.put('\t');
    out.put_int(number);
    out.put('\n');
    // Three nodes with values 3, 3 and 5 give the entries 3:2 and 5:1, and a sum of 11.
    found += value * number;
  }
  if (dist.empty()) out.put("0\t0\n");
  return found;
}

// Zero passes the divisibility check and stays zero, so a node that never takes this orbit needs
// no special case.
Count node_value(const CountStore& counts, int j, NodeId v) {
  const Count x = counts.ncount[j][v];
  const Count overc = overcount[ntype2gtype[j]];
  ORBTALLY_CHECK(x % overc == 0);
  return x / overc;
}

}  // namespace

std::string numbered_name(const std::string& stem, const char* kind, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return stem + "." + kind + "_" + digits + "_freq";
}

void write_totals(const std::array<Count, kNumGraphlets>& gcount, OutFile& main,
                  OutFile& gr_freq) {
  for (int g = 0; g < kNumGraphlets; ++g) {
    ORBTALLY_CHECK(gcount[g] % overcount[g] == 0);
    for (OutFile* out : {&main, &gr_freq}) {
      // A closed file is passed over, so the same loop serves runs with and without a separate
      // totals file.
      if (!out->is_open()) continue;
      out->put_int(g + 1);
      out->put('\t');
      out->put_int(gcount[g] / overcount[g]);
      out->put('\n');
    }
  }
}

int write_node_results(const GraphStore& g, const CountStore& counts, const std::string& stem,
                       OutFile& stdout_mode, OutFile& ndump2) {
  const NodeId n = g.num_nodes();
  int failures = 0;
  for (int j = 0; j < kNumNodeOrbits; ++j) {
    OutFile file;
    // In standard-output mode `file` is never opened and all distributions follow one another on
    // the shared stream; otherwise `out` is a new file for each orbit.
    OutFile& out = stdout_mode.is_open() ? stdout_mode : file;
    if (!stdout_mode.is_open()) open_or_fail(file, numbered_name(stem, "cl", j + 1));
    const int gt = ntype2gtype[j];
    Distribution dist;
    for (NodeId v = 0; v < n; ++v) {
      // Nodes with a zero counter are left out, so a distribution does not add up to the number of
      // nodes.
      if (counts.ncount[j][v] > 0) ++dist[node_value(counts, j, v)];
    }
    const Count found = write_distribution(out, dist);
    // Each graphlet puts klcount[j] of its nodes in orbit j: 10 graphlets with a klcount of 2 must
    // give node values that sum to 20.
    const Count expected = counts.gcount[gt] / overcount[gt] * klcount[j];
    if (expected != found) {
      std::fprintf(stderr, "Sanity failure at %d (%s): %" PRId64 " expected, found %" PRId64 "\n",
                   j + 1, cnames[j], expected, found);
      ++failures;
    }
    if (file.is_open()) file.close();
  }

  OutFile file;
  OutFile& out = stdout_mode.is_open() ? stdout_mode : file;
  if (!stdout_mode.is_open()) open_or_fail(file, stem + ".cl_00_freq");
  // Unlike the orbit distributions, this one includes nodes of degree 0, and a graph without nodes
  // writes no line at all.
  std::map<int, Count> degrees;
  for (NodeId v = 0; v < n; ++v) ++degrees[g.degree(v)];
  for (const auto& [degree, number] : degrees) {
    out.put_int(degree);
    out.put('\t');
    out.put_int(number);
    out.put('\n');
  }
  if (file.is_open()) file.close();

  if (ndump2.is_open()) {
    for (NodeId v = 0; v < n; ++v) {
      ndump2.put(g.name(v));
      ndump2.put(' ');
      ndump2.put_int(g.degree(v));
      for (int j = 0; j < kNumNodeOrbits; ++j) {
        ndump2.put(' ');
        ndump2.put_int(node_value(counts, j, v));
      }
      ndump2.put('\n');
    }
  }
  return failures;
}

void write_pair_results(const GraphStore& g, const CountStore& counts, const std::string& stem,
                        OutFile& ecounts, OutFile& necounts, OutFile& orbtallys) {
  const NodeId n = g.num_nodes();
  std::string values;  // the formatted orbit values of one pair, each preceded by a blank
  auto format_values = [&values](const EOrbList& raw, int num, const int* orbit2gtype) {
    values.clear();
    // A 64-bit value takes at most 20 characters with its sign, so the blank and the terminator
    // still fit.
    char tmp[24];
    for (int k = 0; k < num; ++k) {
      const Count y = raw[k] / overcount[orbit2gtype[k]];
      const int len = std::snprintf(tmp, sizeof tmp, " %" PRId64, y);
      values.append(tmp, static_cast<std::size_t>(len));
    }
  };
  std::string zeros_edge, zeros_non_edge;
  for (int k = 0; k < kNumEdgeOrbits; ++k) zeros_edge += " 0";
  for (int k = 0; k < kNumNonEdgeOrbits; ++k) zeros_non_edge += " 0";

  for (NodeId u = 0; u < n; ++u) {
    // Starting above u prints a pair from its smaller end alone: node 3 with partners 1, 5 and 9
    // prints 3-5 and 3-9, while 1-3 belongs to node 1.
    for (auto it = counts.ecount[u].upper_bound(u); it != counts.ecount[u].end(); ++it) {
      format_values(it->second, kNumEdgeOrbits, etype2gtype.data());
      for (OutFile* out : {&ecounts, &orbtallys}) {
        out->put(g.name(u));
        out->put(' ');
        out->put(g.name(it->first));
        out->put(" 1");
        out->put(values);
      }
      // The combined file has the edge orbit columns before the non-edge ones for both kinds of
      // pair, so the half that does not apply is filled with zeros.
      orbtallys.put(zeros_non_edge);
      ecounts.put('\n');
      orbtallys.put('\n');
    }
    for (auto it = counts.necount[u].upper_bound(u); it != counts.necount[u].end(); ++it) {
      format_values(it->second, kNumNonEdgeOrbits, netype2gtype.data());
      for (OutFile* out : {&necounts, &orbtallys}) {
        out->put(g.name(u));
        out->put(' ');
        out->put(g.name(it->first));
      }
      orbtallys.put(" 1");
      orbtallys.put(zeros_edge);
      necounts.put(values);
      orbtallys.put(values);
      orbtallys.put('\n');
      necounts.put('\n');
    }
  }
  ecounts.close();
  necounts.close();
  orbtallys.close();

  {
    OutFile e00;
    open_or_fail(e00, stem + ".e_00_freq");
    e00.put("1 ");
    e00.put_int(g.declared_edges());
    e00.close();
  }

  // All 117 distributions in one pass over the pairs; each ordered pair is counted, so every
  // unordered pair enters twice.
  std::array<Distribution, kNumEdgeOrbits + kNumNonEdgeOrbits> dists;
  for (NodeId u = 0; u < n; ++u) {
    for (const auto& [x, raw] : counts.ecount[u]) {
      for (int k = 0; k < kNumEdgeOrbits; ++k) {
        const Count y = raw[k];
        if (y <= 0) continue;
        const Count overc = overcount[etype2gtype[k]];
        ORBTALLY_CHECK(y % overc == 0);
        ++dists[k][y / overc];
      }
    }
    for (const auto& [x, raw] : counts.necount[u]) {
      for (int k = 0; k < kNumNonEdgeOrbits; ++k) {
        const Count y = raw[k];
        if (y <= 0) continue;
        const Count overc = overcount[netype2gtype[k]];
        ORBTALLY_CHECK(y % overc == 0);
        // Non-edge orbits are stored after the edge orbits, so their file numbers continue from
        // kNumEdgeOrbits + 1.
        ++dists[kNumEdgeOrbits + k][y / overc];
      }
    }
  }
  for (int k = 0; k < kNumEdgeOrbits + kNumNonEdgeOrbits; ++k) {
    OutFile file;
    open_or_fail(file, numbered_name(stem, "e", k + 1));
    write_distribution(file, dists[k]);
    file.close();
    dists[k].clear();
  }
}

}  // namespace orbtally
