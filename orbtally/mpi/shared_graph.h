// One copy per machine of the graph that every process of the machine has built alike: the
// pages of its arrays are replaced, in every process, by the same read-only pages of one shared
// memory file, filled by one process of the machine. The counting kernels read the graph
// at random; eight copies of it press eight times as hard on the cache they share.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fast_graph.h"
#include "graph/graph_store.h"

namespace orbtally::mpi {

// The engine's graph of `g` with its triangles (FastGraph(g, true, ...)), built once on each
// machine: one process of the machine builds it on as many threads as all of them count on
// together (`threads` summed over them, at most `cores`), while the others wait, and sends them
// its arrays. Every process of `comm` calls this with the same graph read. Should the build fail
// there, each process builds its own on `threads` workers. The graph is the same whoever built it.
FastGraph build_once_per_machine(MPI_Comm comm, const GraphStore& g, int threads, int cores);

// While it lives, the allocator maps every large array from pages of its own, so that the
// arrays of a graph built meanwhile lie at the same place in their pages in every process (see
// SharedGraphPages). Then it takes large arrays from the heap again up to the size at which the
// allocator's own tuning would have stopped.
class PageAlignedArrays {
 public:
  explicit PageAlignedArrays(bool wanted);
  ~PageAlignedArrays();
  PageAlignedArrays(const PageAlignedArrays&) = delete;
  PageAlignedArrays& operator=(const PageAlignedArrays&) = delete;

 private:
  bool set_ = false;
};

class SharedGraphPages {
 public:
  // Every process of `comm` calls this with its own copy of the same graph, which must not change
  // while the pages are shared (they are mapped read-only). The processes of each machine share
  // the whole pages of each array whose bytes are the same in all of them and lie at the same
  // place in their pages; an array that cannot be shared stays the process's own. Nothing
  // is shared with a process alone on its machine.
  SharedGraphPages(MPI_Comm comm, const FastGraph& g);
  // The pages made private again (zero), so that the arrays can be freed: to be destroyed before
  // the graph and never read from between.
  ~SharedGraphPages();
  SharedGraphPages(const SharedGraphPages&) = delete;
  SharedGraphPages& operator=(const SharedGraphPages&) = delete;

  // Bytes of this process's graph now read from the shared pages.
  std::uint64_t shared_bytes() const;

 private:
  struct Range {
    char* at;
    std::size_t bytes;
  };
  std::vector<Range> ranges_;
};

}  // namespace orbtally::mpi
