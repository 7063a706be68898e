/*
 * Turns a file of labelled node pairs into per-node partner lists, split by whether the graph
 * joins the pair. Labels are resolved to indices first, then the pairs are ordered and made
 * distinct. The selection relies on that order: it appends partners node by node and finds them
 * again through running offsets.
 */
#include "pairs/pair_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "base/errors.h"
#include "input/edge_list_reader.h"

namespace orbtally {

std::vector<std::pair<NodeId, NodeId>> read_pair_list(const GraphStore& g,
                                                      const std::string& path) {
  std::unordered_map<std::string_view, NodeId> ids;
  ids.reserve(static_cast<std::size_t>(g.num_nodes()));
  // emplace keeps an entry already there, so the lowest index wins a repeated label.
  for (NodeId v = 0; v < g.num_nodes(); ++v) ids.emplace(g.name(v), v);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) fail_system("Error: cannot read " + path, errno);
  // Closes the file on the throwing paths below too.
  struct Close {
    std::FILE* f;
    ~Close() { std::fclose(f); }
  } close{in};
  std::vector<std::pair<NodeId, NodeId>> pairs;
  read_name_pairs(in, path, [&](std::int64_t line, std::string_view a, std::string_view b) {
    NodeId ends[2];
    for (int e = 0; e < 2; ++e) {
      const auto it = ids.find(e == 0 ? a : b);
      if (it == ids.end())
        throw RunError("Error: " + path + " line " + std::to_string(line) + ": unknown node \"" +
                           std::string(e == 0 ? a : b) + "\"\n",
                       1);
      ends[e] = it->second;
    }
    if (ends[0] == ends[1])
      throw RunError("Error: " + path + " line " + std::to_string(line) + ": node \"" +
                         std::string(a) + "\" paired with itself\n",
                     1);
    // Smaller index first makes "a b" and "b a" equal, so unique can drop one after the sort.
    pairs.emplace_back(std::min(ends[0], ends[1]), std::max(ends[0], ends[1]));
  });
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

PairSelection listed_pairs(const FastGraph& fg,
                           const std::vector<std::pair<NodeId, NodeId>>& pairs) {
  PairSelection s;
  s.listed = true;
  s.joined_at.assign(static_cast<std::size_t>(fg.n) + 1, 0);
  s.unjoined_at.assign(static_cast<std::size_t>(fg.n) + 1, 0);
  for (const auto& [u, x] : pairs) {
    if (std::binary_search(fg.begin(u), fg.end(u), x)) {
      s.joined.push_back(x);
      ++s.joined_at[static_cast<std::size_t>(u) + 1];
    } else {
      s.unjoined.push_back(x);
      ++s.unjoined_at[static_cast<std::size_t>(u) + 1];
    }
  }
  // Counts stored at u + 1 become start offsets: unjoined pairs (0,2) and (1,2) with n = 3 give
  // 0,1,1,0, then 0,1,2,2, so node 1 owns unjoined[1..2).
  for (NodeId u = 0; u < fg.n; ++u) {
    s.joined_at[static_cast<std::size_t>(u) + 1] += s.joined_at[static_cast<std::size_t>(u)];
    s.unjoined_at[static_cast<std::size_t>(u) + 1] += s.unjoined_at[static_cast<std::size_t>(u)];
  }
  return s;
}

}  // namespace orbtally
