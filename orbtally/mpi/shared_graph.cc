#include "shared_graph.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/errors.h"
#include "distributed_count.h"

namespace orbtally::mpi {
namespace {

// Arrays of fewer whole pages are not worth a mapping of their own.
constexpr std::uint64_t kLeastPages = 16;

struct Array {
  const char* data;
  std::uint64_t bytes;
};

template <typename T>
Array array_of(const std::vector<T>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)};
}

// Every array of the graph, nine whether or not it has its copy numbered by degree, so that
// every process lists the same ones.
std::array<Array, 9> arrays_of(const FastGraph& g) {
  std::array<Array, 9> a{};
  a[0] = array_of(g.offsets);
  a[1] = array_of(g.neighbors);
  a[2] = array_of(g.edge_of);
  a[3] = array_of(g.triangles);
  a[4] = array_of(g.node_of_rank);
  a[5] = array_of(g.rank_of_node);
  if (g.by_degree) {
    a[6] = array_of(g.by_degree->offsets);
    a[7] = array_of(g.by_degree->neighbors);
    a[8] = array_of(g.by_degree->edge_of);
  }
  return a;
}

// The processes of `comm` on this machine: their communicator (freed with this), how many they
// are and this one's rank among them.
struct Machine {
  explicit Machine(MPI_Comm all) {
    int world = 0;
    MPI_Comm_rank(all, &world);
    MPI_Comm_split_type(all, MPI_COMM_TYPE_SHARED, world, MPI_INFO_NULL, &comm);
    MPI_Comm_size(comm, &size);
    MPI_Comm_rank(comm, &rank);
  }
  ~Machine() { MPI_Comm_free(&comm); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  MPI_Comm comm = MPI_COMM_NULL;
  int size = 1, rank = 0;
};

// The entries of `v`, whose size every process has, from process `root` of `comm`.
template <typename T>
void broadcast(std::vector<T>& v, int root, MPI_Comm comm) {
  constexpr std::uint64_t kStep = std::uint64_t{1} << 30;
  auto* at = reinterpret_cast<char*>(v.data());
  const std::uint64_t bytes = v.size() * sizeof(T);
  for (std::uint64_t done = 0; done < bytes; done += kStep)
    MPI_Bcast(at + done, static_cast<int>(std::min(kStep, bytes - done)), MPI_BYTE, root, comm);
}

}  // namespace

FastGraph build_once_per_machine(MPI_Comm comm, const GraphStore& g, int threads, int cores) {
  const Machine on(comm);
  const MPI_Comm machine = on.comm;
  const int on_machine = on.size, local = on.rank;
  if (on_machine == 1) return FastGraph(g, true, threads);
  // The last process builds, as the last fills the shared pages (SharedGraphPages): its arrays
  // lie in their pages as the others' do.
  const int builder = on_machine - 1;
  int all_threads = threads;
  MPI_Allreduce(MPI_IN_PLACE, &all_threads, 1, MPI_INT, MPI_SUM, machine);
  std::optional<FastGraph> built;
  std::exception_ptr failure;
  if (local == builder) {
    try {
      built.emplace(g, true, std::max(threads, std::min(all_threads, cores)));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  await_sleeping(machine, std::chrono::microseconds(1000));
  // The builder's sizes: nodes, edges, then the entries of each array (nodes -1: not built).
  std::array<std::int64_t, 11> shape{};
  shape[0] = -1;
  if (built) {
    const FastGraph& b = *built;
    shape = {b.n,
             b.m,
             static_cast<std::int64_t>(b.offsets.size()),
             static_cast<std::int64_t>(b.neighbors.size()),
             static_cast<std::int64_t>(b.edge_of.size()),
             static_cast<std::int64_t>(b.triangles.size()),
             static_cast<std::int64_t>(b.node_of_rank.size()),
             static_cast<std::int64_t>(b.rank_of_node.size()),
             static_cast<std::int64_t>(b.by_degree->offsets.size()),
             static_cast<std::int64_t>(b.by_degree->neighbors.size()),
             static_cast<std::int64_t>(b.by_degree->edge_of.size())};
  }
  MPI_Bcast(shape.data(), static_cast<int>(shape.size()), MPI_INT64_T, builder, machine);
  if (shape[0] < 0) {
    if (failure) std::rethrow_exception(failure);
    return FastGraph(g, true, threads);
  }
  // Every array of the graph, the builder's sent and the others' received in their place.
  const GraphStore none;
  std::optional<FastGraph> ranked;
  if (local != builder) {
    // The builder's graph has the nodes and edges of this process's reading.
    ORBTALLY_CHECK(shape[0] == g.num_nodes() && shape[1] == g.num_edges());
    built.emplace(none, true, 1);
    ranked.emplace(none, false, 1);
    built->n = ranked->n = static_cast<NodeId>(shape[0]);
    built->m = ranked->m = shape[1];
  }
  FastGraph& b = *built;
  // The builder's ranked copy is only read here.
  FastGraph& r = ranked ? *ranked : const_cast<FastGraph&>(*b.by_degree);
  auto each_array = [&](auto&& to) {
    to(b.offsets, shape[2]);
    to(b.neighbors, shape[3]);
    to(b.edge_of, shape[4]);
    to(b.triangles, shape[5]);
    to(b.node_of_rank, shape[6]);
    to(b.rank_of_node, shape[7]);
    to(r.offsets, shape[8]);
    to(r.neighbors, shape[9]);
    to(r.edge_of, shape[10]);
  };
  // Every process has room for the arrays before any is sent.
  int room = 1;
  if (local != builder) {
    try {
      each_array([](auto& v, std::int64_t size) { v.resize(static_cast<std::size_t>(size)); });
    } catch (const std::bad_alloc&) {
      room = 0;
    }
  }
  MPI_Allreduce(MPI_IN_PLACE, &room, 1, MPI_INT, MPI_MIN, machine);
  if (room == 0) throw std::bad_alloc();
  each_array([&](auto& v, std::int64_t) { broadcast(v, builder, machine); });
  if (ranked) b.by_degree = std::make_unique<const FastGraph>(std::move(*ranked));
  return std::move(b);
}

PageAlignedArrays::PageAlignedArrays(bool wanted) {
  // Arrays of sixteen pages or more (kLeastPages).
  set_ = wanted && ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLeastPages * 4096)) == 1;
}

PageAlignedArrays::~PageAlignedArrays() {
  if (!set_) return;
  // The largest sizes glibc's own tuning of these two sets (DEFAULT_MMAP_THRESHOLD_MAX on 64 bits).
  constexpr int kMapAbove = 32 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kMapAbove);
  ::mallopt(M_TRIM_THRESHOLD, 2 * kMapAbove);
}

SharedGraphPages::SharedGraphPages(MPI_Comm comm, const FastGraph& g) {
  const Machine on(comm);
  const MPI_Comm machine = on.comm;
  const int on_machine = on.size, local = on.rank;
  if (on_machine == 1) return;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const auto arrays = arrays_of(g);
  constexpr std::size_t kArrays = std::tuple_size_v<decltype(arrays)>;
  // The whole pages of each array: where they start in the array, and their bytes. The last
  // process of the machine fills the shared file (the first, which reports on the input, may
  // have taken memory the others have not); each process shares the arrays that lie as the
  // filler's do.
  const int filler = on_machine - 1;
  std::array<std::int64_t, 2 * kArrays> mine{}, theirs{};
  for (std::size_t i = 0; i < kArrays; ++i) {
    const auto at = reinterpret_cast<std::uint64_t>(arrays[i].data);
    const std::uint64_t lo = (at + page - 1) / page * page;
    const std::uint64_t hi = (at + arrays[i].bytes) / page * page;
    if (arrays[i].data == nullptr || hi < lo + kLeastPages * page) continue;
    mine[2 * i] = static_cast<std::int64_t>(lo - at);
    mine[2 * i + 1] = static_cast<std::int64_t>(hi - lo);
  }
  theirs = mine;
  MPI_Bcast(theirs.data(), 2 * kArrays, MPI_INT64_T, filler, machine);
  struct Piece {
    char* at;             // in this process
    std::uint64_t bytes;  // whole pages
    std::uint64_t file;   // where they lie in the shared file
  };
  std::vector<Piece> pieces;
  std::uint64_t total = 0;  // bytes of the file
  for (std::size_t i = 0; i < kArrays; ++i) {
    const auto bytes = static_cast<std::uint64_t>(theirs[2 * i + 1]);
    if (bytes > 0 && mine[2 * i] == theirs[2 * i] && mine[2 * i + 1] == theirs[2 * i + 1]) {
      // The pages are replaced by pages of the same bytes, never written.
      char* at = const_cast<char*>(arrays[i].data) + mine[2 * i];
      pieces.push_back({at, bytes, total});
    }
    total += bytes;
  }
  // The filler writes its pages into a shared memory file; the others open
  // it through its descriptor in /proc.
  std::int64_t told[2] = {-1, -1};  // the filler's id and descriptor, -1: no file
  int fd = -1;
  if (local == filler && total > 0) {
    fd = ::memfd_create("orbtally-graph", MFD_CLOEXEC);
    bool filled = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(total)) == 0;
    for (std::size_t p = 0; filled && p < pieces.size(); ++p)
      for (std::uint64_t done = 0; filled && done < pieces[p].bytes;) {
        const ssize_t put = ::pwrite(fd, pieces[p].at + done, pieces[p].bytes - done,
                                     static_cast<off_t>(pieces[p].file + done));
        if (put < 0 && errno == EINTR) continue;
        filled = put > 0;
        if (filled) done += static_cast<std::uint64_t>(put);
      }
    if (filled) {
      told[0] = static_cast<std::int64_t>(::getpid());
      told[1] = fd;
    } else if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  MPI_Bcast(told, 2, MPI_INT64_T, filler, machine);
  if (local != filler && told[0] >= 0) {
    const std::string path = "/proc/" + std::to_string(told[0]) + "/fd/" + std::to_string(told[1]);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  // Every process has opened the file: the filler may close its descriptor.
  MPI_Barrier(machine);
  if (fd < 0) return;
  // Each piece is mapped read-only, checked to hold this process's own bytes, and moved over them.
  for (const Piece& p : pieces) {
    void* mapped = ::mmap(nullptr, p.bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                          static_cast<off_t>(p.file));
    if (mapped == MAP_FAILED) continue;
    if (std::memcmp(mapped, p.at, p.bytes) != 0 ||
        ::mremap(mapped, p.bytes, p.bytes, MREMAP_MAYMOVE | MREMAP_FIXED, p.at) != p.at) {
      ::munmap(mapped, p.bytes);
      continue;
    }
    ranges_.push_back({p.at, p.bytes});
  }
  ::close(fd);
}

SharedGraphPages::~SharedGraphPages() {
  for (const Range& r : ranges_) {
    if (::mmap(r.at, r.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
               0) != MAP_FAILED)
      continue;
    // The allocator would hand out read-only pages: better to stop here, the files written.
    std::fputs("orbtally-mpi: the graph's shared pages cannot be given back\n", stderr);
    std::abort();
  }
}

std::uint64_t SharedGraphPages::shared_bytes() const {
  std::uint64_t bytes = 0;
  for (const Range& r : ranges_) bytes += r.bytes;
  return bytes;
}

}  // namespace orbtally::mpi
