// The trial kernels' choice of width and their sharing out over the library's threads. The
// two-wide kernels are compiled here; the four- and eight-wide ones on AVX2 registers in
// TrialKernelAvx2.cpp and the eight-wide ones on AVX-512 in TrialKernelAvx512.cpp.
#include "optcore/dual/TrialKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "optcore/CoreRecords.h"
#include "optcore/WorkThreads.h"
#include "optcore/dual/ChunkSums.h"

namespace zorozo::core::dual {

namespace {

template <int W>
struct Lanes;

template <>
struct Lanes<2> {
  typedef double D __attribute__((vector_size(16)));
  typedef long long L __attribute__((vector_size(16)));
  typedef int I __attribute__((vector_size(8)));
  static D sqrt(D v) { return reinterpret_cast<D>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v))); }
  // (x_j, y_j) pairs from j on: the first members and the second members, and back.
  static void split(const double* p, D& first, D& second) {
    D a, b;
    __builtin_memcpy(&a, p, sizeof a);
    __builtin_memcpy(&b, p + 2, sizeof b);
    first = __builtin_shufflevector(a, b, 0, 2);
    second = __builtin_shufflevector(a, b, 1, 3);
  }
  static void merge(double* p, D first, D second) {
    const D a = __builtin_shufflevector(first, second, 0, 2);
    const D b = __builtin_shufflevector(first, second, 1, 3);
    __builtin_memcpy(p, &a, sizeof a);
    __builtin_memcpy(p + 2, &b, sizeof b);
  }
  static int bits(L m) { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)); }
  // Lane masks of the two entries from t on that are 1 (each 32-bit mask widened by itself).
  static L kindOne(const int* t) {
    const __m128i k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t));
    const __m128i one = _mm_cmpeq_epi32(k, _mm_set1_epi32(1));
    return reinterpret_cast<L>(_mm_unpacklo_epi32(one, one));
  }
  // The entries from t on that are 1, as the bits of an integer (lane 0 the lowest).
  static int kindBits(const int* t) {
    const __m128i k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(k, _mm_set1_epi32(1)))) & 3;
  }
  // Both flags of the two variables from p on are 1.
  static bool allBounded(const int* p) {
    typedef int I2 __attribute__((vector_size(16)));
    I2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return _mm_movemask_ps(reinterpret_cast<__m128>(v == 1)) == 0xF;
  }
  static void splitInt(const int* p, I& first, I& second) {
    typedef int I2 __attribute__((vector_size(16)));
    I2 v;
    __builtin_memcpy(&v, p, sizeof v);
    first = __builtin_shufflevector(v, v, 0, 2);
    second = __builtin_shufflevector(v, v, 1, 3);
  }
};

#include "optcore/dual/TrialKernelImpl.h"

}  // namespace

const TrialKernels& avx2Kernels(int width);
const TrialKernels* avx512Kernels();

int trialWidth = 0;

namespace {

constexpr TrialKernels kTwoWide = kernelsOf<2>();
// The width taken on AVX2 without AVX-512: four (eight lanes on two AVX2 registers are slower:
// the compiler keeps them in memory).
constexpr int kAvx2Width = 4;

const TrialKernels& kernels() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const TrialKernels* const avx512 = avx512Kernels();
  switch (trialWidth) {
    case 2:
      return kTwoWide;
    case 4:
      return avx2Kernels(4);
    case 8:
      return avx512 != nullptr ? *avx512 : avx2Kernels(8);
    default:
      if (avx512 != nullptr) return *avx512;
      return avx2 ? avx2Kernels(kAvx2Width) : kTwoWide;
  }
}

// Variables per task of the primal point: a constant, so that the tasks (and the order in which
// their interior lists are joined) do not depend on the thread count.
constexpr int kRange = 4096;
static_assert(kRange == kChunk, "a shared trial joins its ranges' lists as the chunks' lists");
// Rows of one task of the row values.
constexpr int kRowGroup = 4;
// When the library's threads share an evaluation (measured with bench_global_iteration against
// the one-thread sweep). With the sequential sums a trial shares only its rows (whole rows per
// task, after a primal point shared by ranges: three fork-joins and two passes over the
// coefficients where one thread makes one), which pays only with many rows and many terms. With
// the chunked sums a trial is one fork-join over the chunks, which pays from eight chunks (at
// three, N = 10 000, four threads were slower than one).
constexpr std::int64_t kSharedTerms = std::int64_t{1} << 20;  // variables times (rows + 1)
constexpr int kSharedRows = 32;
constexpr std::int64_t kChunkedTerms = std::int64_t{1} << 14;
constexpr int kSharedChunks = 8;

std::int64_t termsOf(const TrialBlock& k, int rows) {
  return std::int64_t{k.K} * (std::int64_t{rows} + 1);
}

bool shared(const TrialBlock& k, int rows, int tasks) {
  return workThreads() > 1 && tasks > 1 && rows >= kSharedRows && termsOf(k, rows) >= kSharedTerms;
}

bool sharedChunks(const TrialBlock& k, int rows, int chunks) {
  return workThreads() > 1 && chunks >= kSharedChunks && termsOf(k, rows) >= kChunkedTerms;
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Buffers of the caller's thread, kept between calls.
struct Scratch {
  std::vector<int> firstFailure, counts;
  std::vector<std::vector<int>> lists;
  std::vector<double> chunkSums;  // the chunked mode: per chunk the objective and the rows
  std::vector<int> chunkLists;    // the chunked mode: per chunk its interior list
  std::unique_ptr<std::atomic<int>[]> joined;  // the chunked mode: see ListJoin
  std::vector<int> joinEnds;
  int joinedCapacity = 0;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// The primal point on the caller's thread: one sweep for the sums and the values; the
// reciprocals once no variable has failed.
int sequentialPoint(const TrialKernels& f, const TrialBlock& k, int* interior, int* nprim) {
  SweepState s;
  const int failed = f.primalSweep(k, 0, k.K, interior, s, nullptr);
  s.tail.close(interior);
  *nprim = s.tail.count;
  if (failed != k.K) {
    f.sums(k, failed + 1, k.K);
    return failed + 1;
  }
  f.reciprocals(k, 0, k.K);
  return 0;
}

// Runs task(0) .. task(count - 1): on the library's threads when the work is worth sharing,
// else on the calling thread.
template <class Task>
void chunkTasks(const TrialBlock& k, int rows, int count, Task&& task) {
  if (sharedChunks(k, rows, count)) {
    try {
      runTasks(count, task);
      return;
    } catch (const std::bad_alloc&) {
      // No memory to hand the tasks out (none ran): all of them on this thread.
    }
  }
  for (int c = 0; c < count; ++c) task(c);
}

// The interior lists of the chunks joined in chunk order by the chunks' own tasks, so that no
// pass over the joined list is left to the caller and no task waits for another: a chunk whose
// task has finished is placed (its list copied after the lists of the chunks before it) by the
// first thread that finds both it finished and the chunk before it placed, which then goes on
// to the next chunk. A chunk finished before the one before it is placed is left to the thread
// that places that one. A failing chunk ends the list after its own entries; the chunks after
// it add nothing.
class ListJoin {
 public:
  // Sizes the slots of `chunks` chunks (all running); false without memory for them.
  static bool prepare(Scratch& s, int chunks) {
    if (s.joinedCapacity < chunks) {
      try {
        s.joinEnds.resize(static_cast<std::size_t>(chunks));
        s.joined.reset(new std::atomic<int>[static_cast<std::size_t>(chunks)]);
      } catch (const std::bad_alloc&) {
        s.joinedCapacity = 0;
        s.joined.reset();
        return false;
      }
      s.joinedCapacity = chunks;
    }
    for (int c = 0; c < chunks; ++c) s.joined[c].store(kRunning, std::memory_order_relaxed);
    return true;
  }

  // Chunk c's task has filled s.chunkLists, s.counts and s.firstFailure of chunk c: places c
  // and the finished chunks after it while the chunk before each is placed.
  static void finish(Scratch& s, int c, int chunks, int K, int* interior) {
    s.joined[c].store(kFinished);
    if (c > 0 && s.joined[c - 1].load() != kPlaced) return;  // its placer will place c
    for (int d = c; d < chunks; ++d) {
      int expected = kFinished;
      if (!s.joined[d].compare_exchange_strong(expected, kClaimed)) return;
      const int at = d == 0 ? 0 : s.joinEnds[d - 1];
      if (at == kStopped) {
        s.joinEnds[d] = kStopped;
      } else {
        std::copy_n(s.chunkLists.data() + static_cast<std::size_t>(d) * kChunk, s.counts[d],
                    interior + at);
        const bool failed = s.firstFailure[d] != std::min((d + 1) * kChunk, K);
        s.joinEnds[d] = failed ? kStopped : at + s.counts[d];
      }
      s.joined[d].store(kPlaced);
    }
  }

 private:
  // A chunk's slot: its task runs, has finished, its list is being placed, or is placed.
  static constexpr int kRunning = 0, kFinished = 1, kClaimed = 2, kPlaced = 3;
  static constexpr int kStopped = -1;  // where the list ends: at or before this chunk
};

// The first failing chunk's 1-based failing variable (0 when none fails) and the length of the
// joined list: the entries of the chunks up to and including that one.
int joinedLength(const Scratch& s, int chunks, int K, int* nprim) {
  int count = 0;
  for (int c = 0; c < chunks; ++c) {
    count += s.counts[c];
    if (s.firstFailure[c] != std::min((c + 1) * kChunk, K)) {
      *nprim = count;
      return s.firstFailure[c] + 1;
    }
  }
  *nprim = count;
  return 0;
}

// The lists of the chunks joined on the calling thread, `total` entries in all (when the slots
// of ListJoin could not be had).
void joinLists(const Scratch& s, int chunks, int total, int* interior) {
  int count = 0;
  for (int c = 0; c < chunks && count < total; ++c) {
    std::copy_n(s.chunkLists.data() + static_cast<std::size_t>(c) * kChunk, s.counts[c],
                interior + count);
    count += s.counts[c];
  }
}

// The chunked mode of primalPoint: each chunk solved on its own by one sweep (its values, its
// list, then its reciprocals while they are in the cache), on the library's threads when it
// pays (one fork-join). The values do not depend on the chunks; on failure the chunks other than
// the failing one may hold their values and reciprocals (a failed point is work).
int chunkedPoint(const TrialKernels& f, const TrialBlock& k, int* interior, int* nprim) {
  const int chunks = chunksOf(k.K);
  Scratch& s = scratch();
  s.chunkLists.resize(static_cast<std::size_t>(chunks) * kChunk + 1);
  s.counts.assign(static_cast<std::size_t>(chunks), 0);
  s.firstFailure.assign(static_cast<std::size_t>(chunks), 0);
  const bool joinInTasks = ListJoin::prepare(s, chunks);
  chunkTasks(k, k.nrows, chunks, [&](int c) {
    const int j0 = c * kChunk, j1 = std::min(j0 + kChunk, k.K);
    int* list = s.chunkLists.data() + static_cast<std::size_t>(c) * kChunk;
    SweepState st;
    const int failed = f.primalSweep(k, j0, j1, list, st, nullptr);
    if (failed != j1) {
      f.sums(k, failed + 1, j1);
    } else {
      f.reciprocals(k, j0, j1);
    }
    st.tail.close(list);
    s.counts[c] = st.tail.count;
    s.firstFailure[c] = failed;
    if (joinInTasks) ListJoin::finish(s, c, chunks, k.K, interior);
  });
  const int failure = joinedLength(s, chunks, k.K, nprim);
  if (!joinInTasks) joinLists(s, chunks, *nprim, interior);
  return failure;
}

// The chunked mode of dualParts: per chunk the objective part and the n row sums from 0 (the
// first chunk from f0 and out), combined over the chunks.
double chunkedParts(const TrialKernels& f,
                    const TrialBlock& k,
                    bool objective,
                    double f0,
                    const int* rows,
                    int n,
                    double* out) {
  const int chunks = chunksOf(k.K);
  const int width = n + 1;
  // Across processes only the one holding chunk 0 starts from the base values.
  const bool exchanged = eaopchx.combine != nullptr;
  const bool base = !exchanged || eaopchx.firstChunk == 0;
  Scratch& s = scratch();
  s.chunkSums.assign(static_cast<std::size_t>(std::max(chunks, 1)) * width, 0.0);
  chunkTasks(k, n, chunks, [&](int c) {
    const int j0 = c * kChunk, j1 = std::min(j0 + kChunk, k.K);
    double* sums = s.chunkSums.data() + static_cast<std::size_t>(c) * width;
    if (c == 0 && base) {
      sums[0] = f0;
      std::copy_n(out, n, sums + 1);
    }
    if (objective) sums[0] = f.objective(k, j0, j1, sums[0]);
    f.rows(k, rows, n, j0, j1, sums + 1);
  });
  if (exchanged) {
    eaopchx.combine(eaopchx.context, s.chunkSums.data(), chunks, width, false);
  } else if (chunks == 0) {
    return f0;
  } else {
    combineChunks(s.chunkSums.data(), chunks, width);
  }
  std::copy_n(s.chunkSums.data() + 1, n, out);
  return s.chunkSums[0];
}

// The chunked mode of dualTrial: per chunk one sweep (its own interior list, its objective and
// row sums from 0, the first chunk's from f0 and out), on the library's threads when it pays
// (one fork-join per trial); then the lists joined in order and the sums combined.
int chunkedTrial(const TrialKernels& f,
                 const TrialBlock& k,
                 double f0,
                 double* out,
                 int* interior,
                 int* nprim,
                 double* value) {
  const int chunks = chunksOf(k.K);
  const int n = k.nrows;
  const int width = n + 1;
  const bool exchanged = eaopchx.combine != nullptr;
  const bool base = !exchanged || eaopchx.firstChunk == 0;
  Scratch& s = scratch();
  s.chunkSums.assign(static_cast<std::size_t>(std::max(chunks, 1)) * width, 0.0);
  s.chunkLists.resize(static_cast<std::size_t>(chunks) * kChunk + 1);
  s.counts.assign(static_cast<std::size_t>(chunks), 0);
  s.firstFailure.assign(static_cast<std::size_t>(chunks), 0);
  const bool joinInTasks = ListJoin::prepare(s, chunks);
  chunkTasks(k, n, chunks, [&](int c) {
    const int j0 = c * kChunk, j1 = std::min(j0 + kChunk, k.K);
    double* sums = s.chunkSums.data() + static_cast<std::size_t>(c) * width;
    int* list = s.chunkLists.data() + static_cast<std::size_t>(c) * kChunk;
    SweepState st;
    if (c == 0 && base) {
      st.objective = f0;
      std::copy_n(out, n, sums + 1);
    }
    int failed = j1;
    if (n <= kFusedRows) {
      failed = f.trialSweep[n](k, j0, j1, list, st, sums + 1);
    } else {
      for (int jb = j0; jb < j1; jb += kSumBlock) {
        const int je = std::min(jb + kSumBlock, j1);
        failed = f.trialSweep[0](k, jb, je, list, st, nullptr);
        if (failed != je) break;
        f.rows(k, k.rows, n, jb, je, sums + 1);
        failed = j1;
      }
    }
    if (failed != j1) f.sums(k, failed + 1, j1);
    st.tail.close(list);
    s.counts[c] = st.tail.count;
    s.firstFailure[c] = failed;
    sums[0] = st.objective;
    if (joinInTasks) ListJoin::finish(s, c, chunks, k.K, interior);
  });
  const int failure = joinedLength(s, chunks, k.K, nprim);
  if (!joinInTasks) joinLists(s, chunks, *nprim, interior);
  if (exchanged) {
    // Every process takes the same verdict: a failure on another process's slice is reported
    // past the end of this one.
    if (eaopchx.combine(eaopchx.context, s.chunkSums.data(), chunks, width, failure != 0)) {
      return failure != 0 ? failure : k.K + 1;
    }
    std::copy_n(s.chunkSums.data() + 1, n, out);
    *value = s.chunkSums[0];
    return 0;
  }
  if (failure != 0) return failure;
  if (chunks == 0) {
    *value = f0;
    return 0;
  }
  combineChunks(s.chunkSums.data(), chunks, width);
  std::copy_n(s.chunkSums.data() + 1, n, out);
  *value = s.chunkSums[0];
  return 0;
}

// A trial of the sequential sums shared out in one fork-join: first one task per range of
// variables (the sums, the first failure, the values before it and the range's interior list,
// its reciprocals), then the objective sum and the groups of rows, each over every variable in
// increasing j, which start once every range is done (they come after the ranges in the task
// order, so the ranges they wait for are all running). The bits of the one-thread sweep;
// returns as dualTrial, or -1 when there is no memory to share the trial out (nothing done).
int sharedTrial(const TrialKernels& f,
                const TrialBlock& k,
                double f0,
                double* out,
                int* interior,
                int* nprim,
                double* value) {
  const int ranges = chunksOf(k.K);  // kRange == kChunk: the ranges are the chunks
  const int n = k.nrows;
  const int groups = (n + kRowGroup - 1) / kRowGroup;
  Scratch& s = scratch();
  try {
    s.chunkLists.resize(static_cast<std::size_t>(ranges) * kChunk + 1);
    s.counts.assign(static_cast<std::size_t>(ranges), 0);
    s.firstFailure.assign(static_cast<std::size_t>(ranges), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const bool joinInTasks = ListJoin::prepare(s, ranges);
  std::atomic<int> rangesDone{0};
  double objective = f0;
  const auto task = [&](int t) {
    if (t < ranges) {
      const int j0 = t * kRange, j1 = std::min(j0 + kRange, k.K);
      int* list = s.chunkLists.data() + static_cast<std::size_t>(t) * kChunk;
      f.sums(k, j0, j1);
      const int failed = f.firstFailure(k, j0, j1);
      s.counts[t] = f.points(k, j0, failed, list);
      f.reciprocals(k, j0, failed);
      s.firstFailure[t] = failed;
      if (joinInTasks) ListJoin::finish(s, t, ranges, k.K, interior);
      rangesDone.fetch_add(1, std::memory_order_release);
      return;
    }
    for (int spin = 0; rangesDone.load(std::memory_order_acquire) != ranges; ++spin) {
      if (spin < 4096) {
        relax();
      } else {
        std::this_thread::yield();
      }
    }
    for (int r = 0; r < ranges; ++r) {
      if (s.firstFailure[r] != std::min((r + 1) * kRange, k.K)) return;  // the trial fails
    }
    if (t == ranges) {
      objective = f.objective(k, 0, k.K, f0);
    } else {
      const int q0 = (t - ranges - 1) * kRowGroup;
      f.rows(k, k.rows + q0, std::min(kRowGroup, n - q0), 0, k.K, out + q0);
    }
  };
  try {
    runTasks(ranges + 1 + groups, task);
  } catch (const std::bad_alloc&) {
    return -1;  // no memory to hand the tasks out: none ran
  }
  const int failure = joinedLength(s, ranges, k.K, nprim);
  if (!joinInTasks) joinLists(s, ranges, *nprim, interior);
  if (failure != 0) return failure;
  *value = objective;
  return 0;
}

}  // namespace

int primalPoint(const TrialBlock& k, int* interior, int* nprim) {
  const TrialKernels& f = kernels();
  if (chunkedSums) return chunkedPoint(f, k, interior, nprim);
  const int ranges = (k.K + kRange - 1) / kRange;
  if (!shared(k, k.nrows, ranges)) return sequentialPoint(f, k, interior, nprim);

  // The sums and the first failure of each range, then the values up to the first failure.
  // Every buffer is sized here, on the caller's thread, so that no task allocates; without
  // memory for them (or for a task) the sequential sweep does the work, with the same bits.
  Scratch& s = scratch();
  try {
    s.firstFailure.assign(static_cast<std::size_t>(ranges), 0);
    s.counts.assign(static_cast<std::size_t>(ranges), 0);
    if (s.lists.size() < static_cast<std::size_t>(ranges)) s.lists.resize(ranges);
    for (std::vector<int>& list : s.lists) {
      if (list.size() < static_cast<std::size_t>(kRange)) list.resize(kRange);
    }
  } catch (const std::bad_alloc&) {
    return sequentialPoint(f, k, interior, nprim);
  }
  const auto sums = [&](int r) {
    const int j0 = r * kRange, j1 = std::min(j0 + kRange, k.K);
    f.sums(k, j0, j1);
    s.firstFailure[r] = f.firstFailure(k, j0, j1);
  };
  try {
    runTasks(ranges, sums);
  } catch (const std::bad_alloc&) {
    return sequentialPoint(f, k, interior, nprim);
  }
  int failure = k.K;
  for (int r = 0; r < ranges; ++r) {
    if (s.firstFailure[r] < std::min((r + 1) * kRange, k.K)) {
      failure = s.firstFailure[r];
      break;
    }
  }
  const auto points = [&](int r) {
    const int j0 = r * kRange, j1 = std::min({j0 + kRange, k.K, failure});
    if (j0 >= j1) return;
    s.counts[r] = f.points(k, j0, j1, s.lists[r].data());
    if (failure == k.K) f.reciprocals(k, j0, j1);
  };
  try {
    runTasks(ranges, points);
  } catch (const std::bad_alloc&) {
    return sequentialPoint(f, k, interior, nprim);
  }
  int count = 0;
  for (int r = 0; r < ranges; ++r) {
    std::copy_n(s.lists[r].data(), s.counts[r], interior + count);
    count += s.counts[r];
  }
  *nprim = count;
  return failure < k.K ? failure + 1 : 0;
}

double dualParts(
    const TrialBlock& k, bool objective, double f0, const int* rows, int n, double* out) {
  const TrialKernels& f = kernels();
  if (chunkedSums) return chunkedParts(f, k, objective, f0, rows, n, out);
  const int groups = (n + kRowGroup - 1) / kRowGroup;
  const auto group = [&](int g) {
    const int q0 = g * kRowGroup;
    f.rows(k, rows + q0, std::min(kRowGroup, n - q0), 0, k.K, out + q0);
  };
  const int first = objective ? 0 : 1;  // task 0 is the objective sum
  if (!shared(k, n, groups + 1 - first)) {
    const double value = objective ? f.objective(k, 0, k.K, f0) : f0;
    f.rows(k, rows, n, 0, k.K, out);
    return value;
  }
  double value = f0;
  const auto part = [&](int t) {
    if (t + first == 0) {
      value = f.objective(k, 0, k.K, f0);
    } else {
      group(t + first - 1);
    }
  };
  try {
    runTasks(groups + 1 - first, part);
  } catch (const std::bad_alloc&) {
    // No memory to hand the parts out (nothing ran): all of them on this thread.
    value = objective ? f.objective(k, 0, k.K, f0) : f0;
    f.rows(k, rows, n, 0, k.K, out);
  }
  return value;
}

int dualTrial(
    const TrialBlock& k, double f0, double* out, int* interior, int* nprim, double* value) {
  if (chunkedSums) return chunkedTrial(kernels(), k, f0, out, interior, nprim, value);
  const int ranges = (k.K + kRange - 1) / kRange;
  const int groups = (k.nrows + kRowGroup - 1) / kRowGroup;
  if (shared(k, k.nrows, ranges) || shared(k, k.nrows, groups + 1)) {
    const int failure = sharedTrial(kernels(), k, f0, out, interior, nprim, value);
    if (failure >= 0) return failure;
    // No memory to share the trial out: the one sweep below.
  }
  // One sweep: per group of lanes the sums, the value, the reciprocal and the terms of the
  // objective and of every row, the row sums in registers; above kFusedRows rows the row sums
  // follow each block of variables while its coefficients are in the cache.
  const TrialKernels& f = kernels();
  SweepState s;
  s.objective = f0;
  int failed = k.K;
  if (k.nrows <= kFusedRows) {
    failed = f.trialSweep[k.nrows](k, 0, k.K, interior, s, out);
  } else {
    for (int jb = 0; jb < k.K; jb += kSumBlock) {
      const int je = std::min(jb + kSumBlock, k.K);
      failed = f.trialSweep[0](k, jb, je, interior, s, nullptr);
      if (failed != je) break;
      f.rows(k, k.rows, k.nrows, jb, je, out);
      failed = k.K;
    }
  }
  s.tail.close(interior);
  *nprim = s.tail.count;
  if (failed != k.K) {
    f.sums(k, failed + 1, k.K);
    return failed + 1;
  }
  *value = s.objective;
  return 0;
}

}  // namespace zorozo::core::dual
