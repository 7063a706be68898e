#include "run.h"

#include <ctime>

#include "count_store.h"
#include "edge_list_reader.h"
#include "five_node_tables.h"
#include "leda_reader.h"
#include "walk.h"
#include "writers.h"

namespace orbtally {
namespace {

void progress(NodeId a, NodeId n, std::time_t start) {
  const double share = static_cast<double>(static_cast<float>(a)) * 100.0 / n;
  const int minutes = static_cast<int>((std::time(nullptr) - start) / 60);
  std::fprintf(stderr, "\rnode # %5d (%.1f%%) [%d min elapsed]", a, share, minutes);
}

}  // namespace

int count(std::FILE* in, OutFile& out, const Options& options) {
  const std::string& outname = options.output;
  const std::time_t start = std::time(nullptr);
  const PairTables tables = build_pair_tables();
  const GraphStore g =
      options.format == InputFormat::kEdges ? read_edge_list(in, stderr) : read_leda(in);
  const NodeId n = g.num_nodes();
  CountStore counts(n);

  for (NodeId a = 0; a < n; ++a) {
    progress(a, n, start);
    walk_root(g, tables, a, counts);
  }
  std::fputs("\nCounting complete.\n", stderr);

  const bool stdout_mode = out.stream() == stdout;
  OutFile gr_freq, ndump2, ecounts, necounts, orbtallys;
  if (!stdout_mode) {
    // Opened together; one that cannot be created is skipped without a message.
    gr_freq.open(outname + ".gr_freq");
    ndump2.open(outname + ".ndump2");
    ecounts.open(outname + ".ecounts");
    necounts.open(outname + ".necounts");
    orbtallys.open(outname + ".orbtallys");
  }

  write_totals(counts.gcount, out, gr_freq);
  gr_freq.close();
  OutFile none;
  const int failures = write_node_results(g, counts, outname, stdout_mode ? out : none, ndump2);
  ndump2.close();
  if (ecounts.is_open() && necounts.is_open() && orbtallys.is_open())
    write_pair_results(g, counts, outname, ecounts, necounts, orbtallys);
  ecounts.close();
  necounts.close();
  orbtallys.close();
  return failures > 0 ? 1 : 0;
}

}  // namespace orbtally
