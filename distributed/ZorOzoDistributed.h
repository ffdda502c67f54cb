// The design step's sums across MPI processes: a design split by variable over the processes of
// a communicator, each holding a slice of whole chunks (optcore/dual/ChunkSums.h), whose chunked
// sums combine in the chunk-index order of one process in chunked mode, so that every process
// count gives the same bits. This library is the only part of the product that includes MPI.
#pragma once
#include <mpi.h>

#include <string>
#include <vector>

class ZorOzoOptimize;

namespace zorozo::core {
struct ChunkExchange;
}

namespace zorozo::distributed {

// Attaches `comm` to `optimizer`: from then on every process gives the usual setters its local
// slice (SetParameters with its local n; the objective gradient and the constraint gradients of
// its own variables; the objective value, the constraint values, limits and kinds in full) whose
// first variable has 0-based global index `first`, and ComputeOptimization and
// OptimizationReport are collective over `comm` (every process calls them, in the same order).
// Every process but the last holds whole chunks of 4096 variables. Each ComputeOptimization
// first checks that the processes agree (checkAgreement, with the objective and constraint
// values, the precision and the object's settings) and refuses on every process alike
// (kZorOzoFail, GetLastMessage) when they do not; the results, accuracy, outcome and
// multipliers are then the same on every process and the bits of one process in chunked mode
// over the whole design, GetResults gives the local slice, and the first process writes the
// listing of the whole design. Turns the chunked sums on. Collective (the communicator is
// duplicated, so the library's messages never meet the caller's). Attaching again replaces the
// previous communicator. An attached object is destroyed (or detached) on every process: its
// duplicate communicator is then freed, which MPI counts as a collective call (after
// MPI_Finalize nothing is freed).
// returns 0; kZorOzoInvalidArgument for MPI_COMM_NULL or a negative first index, and
// kZorOzoOutOfMemory without memory for the attachment (nothing attached, nothing changed).
int AttachCommunicator(ZorOzoOptimize& optimizer, MPI_Comm comm, long long first);
// Back to one process holding every variable (the chunked sums stay on). Collective over the
// attached communicator; nothing when none is attached.
void DetachCommunicator(ZorOzoOptimize& optimizer);

// This process's part of a design split by variable.
struct Slice {
  long long globalN = 0;  // variables of the whole design
  int localN = 0;         // variables of this process's slice
  long long first = 0;    // 0-based global index of the slice's first variable
};

// What every process must hold alike: the rows (M), their kinds and limits, and the precision;
// the object's call also compares its upper limits, the constraint values, the objective value
// and its settings. A null array is compared as M zeros.
struct Replicated {
  int rows = 0;
  const int* kinds = nullptr;      // M of them
  const double* limits = nullptr;  // M of them
  double precision = 0.0;
  const double* upperLimits = nullptr;  // M of them
  const double* values = nullptr;       // M of them
  double objective = 0.0;
  const int* settings = nullptr;
  int settingCount = 0;
};

inline constexpr int kAgreed = 0;
inline constexpr int kSliceRefused = 1;  // the slices do not tile the design in whole chunks
inline constexpr int kMismatch = 2;      // the processes disagree on a replicated value

struct Verdict {
  int code = kAgreed;
  std::string message;
};

// Collective over `comm`: checks that the slices tile [0, globalN) in rank order, that every
// slice but the last starts and ends on a chunk boundary, that no slice is empty, and that every
// process holds the same global n and replicated values (compared bit for bit). Every process
// returns the same verdict, whatever its own input, after the same collectives (none hangs).
Verdict checkAgreement(MPI_Comm comm, const Slice& slice, const Replicated& replicated);

// For its lifetime, routes the core's chunked sums through `comm`: fills `record`, the core's
// exchange record (zorozo::core::eaopchx of the library the caller links), and clears it at the
// end. Each process first combines
// the aligned subtrees of the fixed tree that lie inside its slice (nodes of 2^l chunks starting
// at a multiple of 2^l, at most about 2·log2 of its chunk count), then one MPI_Allgatherv per
// evaluation carries those nodes and every process's failure verdict, and every process finishes
// the same tree above them. The message does not grow with the chunks of a slice beyond their
// logarithm. The slices must have passed checkAgreement; one scope at a time per process (the
// core's record is process-wide).
class ChunkExchangeScope {
 public:
  ChunkExchangeScope(MPI_Comm comm, const Slice& slice, core::ChunkExchange& record);
  ~ChunkExchangeScope();
  ChunkExchangeScope(const ChunkExchangeScope&) = delete;
  ChunkExchangeScope& operator=(const ChunkExchangeScope&) = delete;

  // Doubles this process sent in its exchanges so far.
  long long sentDoubles() const { return sent_; }

 private:
  static bool combine(void* context, double* sums, int chunks, int width, bool failed);

  // A node of the tree: chunks [first, first + 2^level), clipped at the last chunk.
  struct Node {
    long long first;
    int level;
  };
  // The nodes of every process for one count of chunks in all: the design's own, and with the
  // chunk the relaxation variable opens past a design of whole chunks (core record's `extra`).
  struct Layout {
    long long totalChunks = 0;
    int localChunks = 0;
    std::vector<Node> nodes;       // every process's nodes, in chunk order
    std::vector<int> nodesOfRank;  // how many of them each process holds
    int firstOwnNode = 0;
  };
  static Layout layoutOf(const std::vector<int>& chunksOfRank, int rank);
  double* nodeValue(const Layout& layout, long long first, int level, int width);

  MPI_Comm comm_;
  core::ChunkExchange& record_;
  int rank_ = 0;
  Layout layouts_[2];
  std::vector<int> counts_, offsets_;
  std::vector<double> send_, received_, gathered_, finish_;
  long long firstChunk_ = 0;
  long long sent_ = 0;
};

}  // namespace zorozo::distributed
