// LEDA texts of small test graphs, as the tests write them for the programs to read: node v
// labelled labels[v], one edge line per edge "u+1 v+1 0 |{}|" (the file numbers nodes from 1).
#pragma once

#include <string>
#include <vector>

namespace scratch {

// Labels prefix + "0", prefix + "1", ... for `n` nodes.
inline std::vector<std::string> numbered_labels(int n, const std::string& prefix) {
  std::vector<std::string> labels;
  labels.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
  for (int v = 0; v < n; ++v) labels.push_back(prefix + std::to_string(v));
  return labels;
}

// The LEDA text of the nodes `labels` and the edges `edges`, pairs of nodes numbered from 0.
template <typename Edges>
std::string leda_text(const std::vector<std::string>& labels, const Edges& edges) {
  std::string s = "LEDA.GRAPH\nstring\nint\n-2\n" + std::to_string(labels.size()) + "\n";
  for (const std::string& label : labels) s += "|{" + label + "}|\n";
  s += std::to_string(edges.size()) + "\n";
  for (const auto& [u, v] : edges)
    s += std::to_string(u + 1) + " " + std::to_string(v + 1) + " 0 |{}|\n";
  return s;
}

}  // namespace scratch
