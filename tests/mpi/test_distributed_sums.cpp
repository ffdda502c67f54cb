// The chunked sums of a design split across MPI processes: every process count gives, on every
// process, the bits of one process in chunked mode (primal point, interior list, trial value and
// slope, dual gradient), and a disagreement between processes is refused on all of them with the
// same code and message. Run by CTest under mpirun on 1 to 4 processes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MpiTest.h"
#include "ReciprocalFamily.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "distributed/ZorOzoDistributed.h"
#include "optcore/CoreRecords.h"
#include "optcore/dual/ChunkSums.h"

namespace {

using zorozo::core::dual::kChunk;
namespace zd = zorozo::distributed;

using mpi_test::rankOf;
using mpi_test::sizeOf;

// A seeded approximation block of n variables and m rows (two sums per variable, rows of both
// term kinds, some coefficients of either sign), or the slice [first, first + n) of one.
struct Block {
  int N, M, P = 0;
  std::vector<int> flags, reserved, T, freeList;
  std::vector<double> bounds, coef, G, c, r, lambda, u;
  double f0 = 0.5;

  Block(std::uint64_t seed, int n, int m)
      : N(n),
        M(m),
        flags(2 * (n + 1), 1),
        reserved(n + 1, 0),
        T((n + 1) * m, 2),
        freeList(m),
        bounds(2 * (n + 1)),
        coef(2 * (n + 1)),
        G((n + 1) * m),
        c(m),
        r(m, 0.1),
        lambda(m),
        u(m) {
    reciprocal::Uniform rnd(seed);
    for (int j = 0; j <= n; ++j) {
      bounds[2 * j] = rnd(0.01, 0.5);
      bounds[2 * j + 1] = rnd(2.0, 10.0);
      coef[2 * j] = rnd.chance(0.1) ? rnd(-0.5, 0.0) : rnd(0.1, 2.0);
      coef[2 * j + 1] = rnd.chance(0.2) ? 0.0 : rnd(0.0, 0.5);
    }
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j <= n; ++j) {
        G[j + i * (n + 1)] = rnd.chance(0.1) ? 0.0 : rnd(-0.2, 1.0);
        T[j + i * (n + 1)] = rnd.chance(0.3) ? 1 : 2;
      }
      c[i] = rnd(-2.0, 1.0);
      lambda[i] = rnd.chance(0.2) ? 0.0 : rnd(0.0, 2.0);
      u[i] = rnd(-1.0, 1.0);
      freeList[i] = m - i;
    }
  }

  Block slice(long long first, int n) const {
    Block s = *this;
    s.N = n;
    const auto per = [&](auto& to, const auto& from, int width, int ld, int ldFrom, int cols) {
      to.assign(static_cast<std::size_t>(width) * ld * cols, {});
      for (int col = 0; col < cols; ++col) {
        for (int j = 0; j <= n; ++j) {
          const long long jf = j < n ? first + j : N;  // the slot past the variables
          for (int w = 0; w < width; ++w) {
            to[(j + col * ld) * width + w] = from[(jf + col * ldFrom) * width + w];
          }
        }
      }
    };
    per(s.flags, flags, 2, n + 1, N + 1, 1);
    per(s.bounds, bounds, 2, n + 1, N + 1, 1);
    per(s.coef, coef, 2, n + 1, N + 1, 1);
    per(s.reserved, reserved, 1, n + 1, N + 1, 1);
    per(s.G, G, 1, n + 1, N + 1, M);
    per(s.T, T, 1, n + 1, N + 1, M);
    return s;
  }
};

std::vector<std::uint64_t> bitsOf(const std::vector<double>& v) {
  std::vector<std::uint64_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = std::bit_cast<std::uint64_t>(v[i]);
  return out;
}

// What the primal solve, a line-search trial and the dual gradient give back, per variable
// (Y: two per variable) and over the rows.
struct Results {
  int answers[3] = {}, errors[3] = {};
  std::vector<int> interior;  // global indices
  std::vector<double> Y, trialY;
  std::vector<std::uint64_t> fs, g;
};

// trialOnly: the primal solve and the trial alone (a trial that fails on one process fails on
// all, but the gradient after it would be reached on some processes only).
Results evaluate(Block& b, int nfree, long long first, bool trialOnly = false) {
  const int K = b.N;
  Results out;
  std::vector<double> A(K + 1, -7.0), B(K + 1, -7.0), Y(2 * (K + 1), -7.0);
  std::vector<int> interior(K + 1, -9);
  int nprim = 0;
  out.answers[0] = eaoplxx(&b.N, &b.M, &b.P, b.flags.data(), b.bounds.data(), b.coef.data(),
                           b.reserved.data(), b.G.data(), b.c.data(), b.T.data(), b.r.data(),
                           b.lambda.data(), &nfree, b.freeList.data(), A.data(), B.data(), Y.data(),
                           interior.data(), &nprim, &out.errors[0]);
  for (int q = 0; q < nprim; ++q) out.interior.push_back(interior[q] + static_cast<int>(first));
  out.Y.assign(Y.begin(), Y.begin() + 2 * K);
  double f = 0.0, s = 0.0;
  out.answers[1] = eaopl1s(&b.N, &b.M, &b.P, b.flags.data(), b.bounds.data(), b.coef.data(), &b.f0,
                           b.reserved.data(), b.G.data(), b.c.data(), b.T.data(), b.r.data(),
                           b.lambda.data(), &nfree, b.freeList.data(), A.data(), B.data(),
                           interior.data(), b.u.data(), Y.data(), &f, &s, &out.errors[1]);
  out.trialY.assign(Y.begin(), Y.begin() + 2 * K);
  out.fs = bitsOf({f, s});
  if (trialOnly) return out;
  ZorOzoMemoryManager mm;
  std::vector<double> g(b.M, -7.0);
  int all = 1;
  out.answers[2] = eaopldr(&mm, &all, &b.N, &b.M, &b.P, b.flags.data(), b.bounds.data(),
                           b.coef.data(), b.reserved.data(), b.G.data(), b.c.data(), b.T.data(),
                           b.r.data(), b.lambda.data(), &nfree, b.freeList.data(), A.data(),
                           B.data(), interior.data(), g.data(), &out.errors[2]);
  out.g = bitsOf(g);
  return out;
}

// Whole chunks per process, the remainder on the last.
zd::Slice sliceOf(long long n, int rank, int size) {
  const long long chunks = zorozo::core::dual::chunksOf(static_cast<int>(n));
  const long long c0 = chunks * rank / size, c1 = chunks * (rank + 1) / size;
  zd::Slice s;
  s.globalN = n;
  s.first = c0 * kChunk;
  s.localN = static_cast<int>(std::min(c1 * kChunk, n) - s.first);
  return s;
}

std::vector<int> gatherInts(const std::vector<int>& mine) {
  const int size = sizeOf();
  int count = static_cast<int>(mine.size());
  std::vector<int> counts(size), offsets(size, 0);
  MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  for (int r = 1; r < size; ++r) offsets[r] = offsets[r - 1] + counts[r - 1];
  std::vector<int> all(offsets[size - 1] + counts[size - 1]);
  MPI_Allgatherv(mine.data(), count, MPI_INT, all.data(), counts.data(), offsets.data(), MPI_INT,
                 MPI_COMM_WORLD);
  return all;
}

struct SumCase {
  int n, m;
};
// Designs of 4 chunks and more (so that 4 processes each hold one), with a short last chunk.
constexpr SumCase kSumCases[] = {{4 * kChunk + 5, 1}, {4 * kChunk + 5, 10}, {100000, 1},
                                 {100000, 10},        {20011, 100},         {100000, 100}};

TEST(DistributedSums, EveryProcessCountGivesTheBitsOfOneChunkedProcess) {
  const int rank = rankOf(), size = sizeOf();
  for (const SumCase& sc : kSumCases) {
    for (const int nfree : {-1, 1, sc.m}) {
      SCOPED_TRACE("n " + std::to_string(sc.n) + " m " + std::to_string(sc.m) + " nfree " +
                   std::to_string(nfree) + " on " + std::to_string(size) + " processes");
      Block whole(7919 + static_cast<std::uint64_t>(sc.n) * 31 + sc.m, sc.n, sc.m);
      zorozo::core::chunkedSums = true;
      const Results one = evaluate(whole, nfree, 0);

      const zd::Slice slice = sliceOf(sc.n, rank, size);
      const std::vector<int> kinds(sc.m, 1);
      const zd::Verdict verdict =
          zd::checkAgreement(MPI_COMM_WORLD, slice, {sc.m, kinds.data(), whole.c.data(), 1e-3});
      ASSERT_EQ(verdict.code, zd::kAgreed) << verdict.message;
      Block part = whole.slice(slice.first, slice.localN);
      Results split;
      {
        const zd::ChunkExchangeScope exchange(MPI_COMM_WORLD, slice, zorozo::core::eaopchx);
        split = evaluate(part, nfree, slice.first);
        EXPECT_GT(exchange.sentDoubles(), 0);
      }
      zorozo::core::chunkedSums = false;
      for (int q = 0; q < 3; ++q) {
        EXPECT_EQ(split.answers[q], one.answers[q]);
        EXPECT_EQ(split.errors[q], one.errors[q]);
      }
      EXPECT_EQ(split.fs, one.fs);
      EXPECT_EQ(split.g, one.g);
      EXPECT_EQ(gatherInts(split.interior), one.interior);
      const auto at = one.Y.begin() + 2 * slice.first;
      EXPECT_EQ(bitsOf(split.Y), bitsOf({at, at + 2 * slice.localN}));
      if (one.answers[1] == 0) {
        const auto trial = one.trialY.begin() + 2 * slice.first;
        EXPECT_EQ(bitsOf(split.trialY), bitsOf({trial, trial + 2 * slice.localN}));
      }
    }
  }
}

// The exchange alone on seeded chunk sums of large designs (up to 4·10⁶ variables, widths of
// 1, 11 and 101 sums): the totals have the bits of the one tree over every chunk, and each
// process sends its slice's aligned nodes only, a message that grows with the logarithm of its
// chunks.
TEST(DistributedSums, TheExchangeGivesTheOneTreeWithNodesOnly) {
  const int rank = rankOf(), size = sizeOf();
  for (const long long n : {4LL * kChunk + 5, 1000000LL, 4000000LL}) {
    for (const int width : {1, 11, 101}) {
      SCOPED_TRACE("n " + std::to_string(n) + " width " + std::to_string(width));
      const int chunks = zorozo::core::dual::chunksOf(static_cast<int>(n));
      reciprocal::Uniform rnd(static_cast<std::uint64_t>(n) + width);
      std::vector<double> all(static_cast<std::size_t>(chunks) * width);
      for (double& v : all) v = rnd(-1.0, 1.0) * (rnd.chance(0.1) ? 1e8 : 1.0);
      const zd::Slice slice = sliceOf(n, rank, size);
      const long long c0 = slice.first / kChunk;
      const int local = zorozo::core::dual::chunksOf(slice.localN);
      std::vector<double> mine(all.begin() + c0 * width, all.begin() + (c0 + local) * width);
      zorozo::core::dual::combineChunks(all.data(), chunks, width);
      const zd::ChunkExchangeScope exchange(MPI_COMM_WORLD, slice, zorozo::core::eaopchx);
      EXPECT_FALSE(zorozo::core::eaopchx.combine(zorozo::core::eaopchx.context, mine.data(), local,
                                                 width, false));
      EXPECT_EQ(bitsOf({mine.begin(), mine.begin() + width}),
                bitsOf({all.begin(), all.begin() + width}));
      int log2 = 0;
      while ((1 << log2) < local) ++log2;
      EXPECT_LE(exchange.sentDoubles(), static_cast<long long>(2 * log2 + 1) * width + 1);
    }
  }
}

// A failing primal solve on one process's slice fails the trial on every process.
TEST(DistributedSums, AFailureOnOneSliceFailsEveryProcess) {
  const int rank = rankOf(), size = sizeOf();
  const int n = 4 * kChunk + 5, m = 3;
  Block whole(17, n, m);
  const zd::Slice last = sliceOf(n, size - 1, size);
  // A variable of the last slice with no upper bound and a minimiser past it.
  const long long j = last.first + 2;
  whole.flags[2 * j + 1] = 0;
  whole.coef[2 * j] = -1.0;
  whole.coef[2 * j + 1] = 0.0;
  for (int i = 0; i < m; ++i) whole.G[j + i * (n + 1)] = 0.0;
  zorozo::core::chunkedSums = true;
  const Results one = evaluate(whole, m, 0, true);
  ASSERT_NE(one.answers[1], 0);
  const zd::Slice slice = sliceOf(n, rank, size);
  Block part = whole.slice(slice.first, slice.localN);
  Results split;
  {
    const zd::ChunkExchangeScope exchange(MPI_COMM_WORLD, slice, zorozo::core::eaopchx);
    split = evaluate(part, m, slice.first, true);
  }
  zorozo::core::chunkedSums = false;
  EXPECT_EQ(split.answers[1], one.answers[1]);
  EXPECT_EQ(split.errors[1], one.errors[1]);
}

struct MismatchCase {
  const char* what;
  int code;
  std::function<void(zd::Slice&, int&, std::vector<int>&, std::vector<double>&, double&)> change;
};

TEST(DistributedAgreement, ADisagreementIsRefusedOnEveryProcess) {
  const int rank = rankOf(), size = sizeOf();
  const MismatchCase cases[] = {
      {"global n", zd::kMismatch, [](auto& s, auto&, auto&, auto&, auto&) { s.globalN += 1; }},
      {"rows", zd::kMismatch,
       [](auto&, auto& m, auto& k, auto& l, auto&) {
         m += 1;
         k.push_back(1);
         l.push_back(0.0);
       }},
      {"kinds", zd::kMismatch, [](auto&, auto&, auto& k, auto&, auto&) { k[1] = 2; }},
      {"limits", zd::kMismatch, [](auto&, auto&, auto&, auto& l, auto&) { l[2] += 1e-16; }},
      {"precision", zd::kMismatch, [](auto&, auto&, auto&, auto&, auto& p) { p *= 2.0; }},
      {"slice off a chunk boundary", zd::kSliceRefused,
       [](auto& s, auto&, auto&, auto&, auto&) { s.first += 1; }},
  };
  if (size == 1) GTEST_SKIP() << "one process cannot disagree with another";
  const long long n = 4 * kChunk + 5;
  for (const MismatchCase& mc : cases) {
    SCOPED_TRACE(mc.what);
    zd::Slice slice = sliceOf(n, rank, size);
    int m = 3;
    std::vector<int> kinds = {1, 1, 1};
    std::vector<double> limits = {0.1, 0.2, 0.3};
    double precision = 1e-3;
    if (rank == size - 1) mc.change(slice, m, kinds, limits, precision);
    const zd::Verdict v =
        zd::checkAgreement(MPI_COMM_WORLD, slice, {m, kinds.data(), limits.data(), precision});
    EXPECT_EQ(v.code, mc.code) << v.message;
    EXPECT_NE(v.message.find("rank"), std::string::npos) << v.message;
    // The same message on every process.
    std::vector<char> root(v.message.begin(), v.message.end());
    int length = static_cast<int>(root.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    root.resize(length);
    MPI_Bcast(root.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);
    EXPECT_EQ(v.message, std::string(root.begin(), root.end()));
  }
}

// The layouts every process count refuses: a slice of part of a chunk before the last, an
// empty slice, slices that leave variables out.
TEST(DistributedAgreement, SlicesOfPartChunksAreRefused) {
  const int rank = rankOf(), size = sizeOf();
  struct {
    const char* what;
    long long n;
    int shift;  // variables moved from each slice to the next (0: the plain split)
    long long missing;
    const char* text;
  } const cases[] = {
      {"part of a chunk", 4 * kChunk + 5, 100, 0, "not whole chunks"},
      {"variables left out", 4 * kChunk + 5, 0, 3, "the slices end at"},
      {"an empty slice", 1, 0, 0, "is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (size == 1 && c.shift != 0) continue;  // one slice holds every variable
    if (size == 1 && c.n == 1) continue;      // one process holds the one chunk
    zd::Slice s = sliceOf(c.n, rank, size);
    if (c.shift != 0) {
      if (rank > 0) s.first += c.shift, s.localN -= c.shift;
      if (rank + 1 < size) s.localN += c.shift;
    }
    s.globalN += c.missing;
    const zd::Verdict v = zd::checkAgreement(MPI_COMM_WORLD, s, {0, nullptr, nullptr, 1e-3});
    EXPECT_EQ(v.code, zd::kSliceRefused) << v.message;
    EXPECT_NE(v.message.find(c.text), std::string::npos) << v.message;
  }
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = mpi_test::runOnEveryProcess();
  MPI_Finalize();
  return failed;
}
