// Free multiplier set of the inner minimiser (eaoplga): the start, the return of multipliers to
// their bound, the release of one more multiplier with its growing threshold, the comparison of
// the interior lists, and the traces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PrintRecorder.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

using printrec::calls;
using printrec::TraceLevel;

constexpr int kUnset = -99;

// Everything eaoplga reads and keeps between calls. Lists are padded with kUnset to their
// capacity, so what the routine leaves beyond the used entries is visible.
struct FreeSet {
  int M;
  std::vector<double> lambda, g;
  int nprim = 0;
  std::vector<int> interior;
  int prevNprim = 0;
  std::vector<int> prevInterior;
  int nfree = 0;
  std::vector<int> freeList, released;
  int result = kUnset;

  explicit FreeSet(int m, int n = 4)
      : M(m),
        lambda(std::max(m, 1), 1.0),
        g(std::max(m, 1), 0.0),
        interior(n + 1, kUnset),
        prevInterior(n + 1, kUnset),
        freeList(std::max(m, 1), kUnset),
        released(std::max(m, 1), 0) {}

  void setFree(const std::vector<int>& list) {
    nfree = static_cast<int>(list.size());
    for (int q = 0; q < nfree; ++q) freeList[q] = list[q];
  }
  void setInterior(const std::vector<int>& list) {
    nprim = static_cast<int>(list.size());
    for (int m = 0; m < nprim; ++m) interior[m] = list[m];
  }
  void setPrevious(const std::vector<int>& list) {
    prevNprim = static_cast<int>(list.size());
    for (int m = 0; m < prevNprim; ++m) prevInterior[m] = list[m];
  }
  std::vector<int> freeSet() const { return {freeList.begin(), freeList.begin() + nfree}; }
  std::vector<int> previous() const {
    return {prevInterior.begin(), prevInterior.begin() + prevNprim};
  }
  void run(int mode) {
    const double eps = 1e-6;
    eaoplga(&mode, &eps, &M, lambda.data(), g.data(), &nprim, interior.data(), &prevNprim,
            prevInterior.data(), &nfree, freeList.data(), released.data(), &result);
  }
};

void expectTrace(std::size_t at,
                 const char* routine,
                 const std::string& text,
                 int length,
                 const std::string& number) {
  ASSERT_LT(at, calls().size());
  EXPECT_EQ(calls()[at].routine, routine);
  EXPECT_EQ(calls()[at].text, text);
  EXPECT_EQ(calls()[at].length, length);
  EXPECT_EQ(calls()[at].number, number);
}

const std::string kInactivation = "<<< eaoplga >>>    Inactivation ";
const std::string kActivation = "<<< eaoplga >>>    Activation ";

// ---- mode 0 --------------------------------------------------------------------------------

struct StartCase {
  const char* name;
  std::vector<double> g;
  int freed;  // 0: none
};

const StartCase kStartCases[] = {
    {"no positive component", {-1.0, 0.0, -2.0, -0.5}, 0},
    {"largest positive component", {0.5, -3.0, 2.0, 1.0}, 3},
    {"equal largest components: the lowest index", {1.0, 5.0, 5.0, 2.0}, 2},
    {"a zero beats nothing", {0.0, -1.0, 0.0, -1.0}, 0},
};

TEST(FreeSetStart, FreesTheMostViolatedRow) {
  for (const StartCase& tc : kStartCases) {
    SCOPED_TRACE(tc.name);
    TraceLevel on(1);
    FreeSet fs(4);
    fs.g = tc.g;
    fs.released = {3, 3, 3, 3};
    fs.setFree({4, 2});
    fs.setInterior({2, 3});
    fs.setPrevious({1});
    fs.run(0);
    EXPECT_EQ(fs.result, 1);
    std::vector<int> expectedList(4, 0);
    std::vector<int> expectedCounts(4, 0);
    if (tc.freed != 0) {
      expectedList[0] = tc.freed;
      expectedCounts[tc.freed - 1] = 1;
    }
    EXPECT_EQ(fs.nfree, tc.freed != 0 ? 1 : 0);
    EXPECT_EQ(fs.freeList, expectedList);
    EXPECT_EQ(fs.released, expectedCounts);
    EXPECT_EQ(fs.previous(), (std::vector<int>{2, 3}));
    if (tc.freed != 0) {
      ASSERT_EQ(calls().size(), 1u);
      expectTrace(0, "eaoprnti", kInactivation, 32, std::to_string(tc.freed));
    } else {
      EXPECT_TRUE(calls().empty());
    }
  }
}

TEST(FreeSetStart, NoRows) {
  FreeSet fs(0);
  fs.nfree = 5;
  fs.run(0);
  EXPECT_EQ(fs.result, 1);
  EXPECT_EQ(fs.nfree, 0);
}

// ---- return to the bound -------------------------------------------------------------------

struct RemovalCase {
  const char* name;
  std::vector<int> freeList;
  std::vector<double> lambda;  // by multiplier
  std::vector<int> kept;
  std::vector<int> removed;  // in trace order
};

const RemovalCase kRemovalCases[] = {
    {"two consecutive zeros in one call", {4, 1, 3, 2}, {0.0, 0.7, 0.0, 0.5}, {4, 2}, {1, 3}},
    {"zeros first and last", {1, 2, 3, 4}, {0.0, 0.3, 0.2, 0.0}, {2, 3}, {1, 4}},
    {"every multiplier at zero", {3, 2}, {1.0, 0.0, 0.0, 1.0}, {}, {3, 2}},
    {"negative zero is zero", {2}, {1.0, -0.0, 1.0, 1.0}, {}, {2}},
    {"a tiny multiplier stays", {2, 1}, {1e-300, 0.4, 1.0, 1.0}, {2, 1}, {}},
};

TEST(FreeSetUpdate, ReturnsZeroMultipliersToTheBoundAndModeOneNeverFrees) {
  for (const RemovalCase& tc : kRemovalCases) {
    SCOPED_TRACE(tc.name);
    TraceLevel on(1);
    FreeSet fs(4);
    fs.lambda = tc.lambda;
    fs.g = {50.0, 60.0, 70.0, 80.0};  // every row violated: mode 1 still frees nothing
    fs.setFree(tc.freeList);
    fs.setInterior({1, 2});
    fs.setPrevious({1, 2});
    fs.run(1);
    EXPECT_EQ(fs.freeSet(), tc.kept);
    EXPECT_EQ(fs.result, tc.removed.empty() ? 0 : 1);
    ASSERT_EQ(calls().size(), tc.removed.size());
    for (std::size_t k = 0; k < tc.removed.size(); ++k) {
      expectTrace(k, "eaoprnti", kActivation, 30, std::to_string(tc.removed[k]));
    }
    EXPECT_EQ(fs.released, (std::vector<int>{0, 0, 0, 0}));
  }
}

// ---- release, mode 2 -----------------------------------------------------------------------

TEST(FreeSetRelease, RemovedAndFreedAgainInTheSameCall) {
  TraceLevel on(1);
  FreeSet fs(3);
  fs.lambda = {0.0, 0.0, 0.4};
  fs.g = {1.0, 10.0, 0.0};
  fs.released = {0, 1, 1};
  fs.setFree({2, 3});
  fs.setInterior({1});
  fs.setPrevious({1, 2, 3});
  fs.run(2);
  EXPECT_EQ(fs.result, 1);
  EXPECT_EQ(fs.freeSet(), (std::vector<int>{3, 2}));
  EXPECT_EQ(fs.released, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(fs.previous(), (std::vector<int>{1}));
  ASSERT_EQ(calls().size(), 2u);
  expectTrace(0, "eaoprnti", kActivation, 30, "2");
  expectTrace(1, "eaoprnti", kInactivation, 32, "2");
}

// Row 1 (largest gradient) was freed k times before; row 2 never. The free row 7 has gradient f,
// so ‖g_F‖ = f, and the other components make ‖Pg‖ exactly 100. Row 1 is eligible only when
// f ≤ (0.1·0.1/k²)·100, with 0.1·0.1 = 0.010000000000000002: the thresholds are
// 1.0000000000000002 for k = 1 and 0.25000000000000006 for k = 2, one step above the values a
// plain 0.01 would give.
struct ThresholdCase {
  const char* name;
  int k;
  double f;
  int chosen;
};

const ThresholdCase kThresholdCases[] = {
    {"k = 0 is always eligible", 0, 9.0, 1},
    {"k = 1, right at the threshold", 1, 1.0000000000000002, 1},
    {"k = 1, one step above", 1, 1.0000000000000004, 2},
    {"k = 1, at the plain 0.01 value", 1, 1.0, 1},
    {"k = 2, right at the threshold", 2, 0.25000000000000006, 1},
    {"k = 2, one step above", 2, 0.25000000000000011, 2},
    {"k = 2, a threshold divided by k only would admit it", 2, 0.3, 2},
};

TEST(FreeSetRelease, RepeatedReleaseThresholds) {
  for (const ThresholdCase& tc : kThresholdCases) {
    SCOPED_TRACE(tc.name);
    FreeSet fs(7);
    // Squares summing with f² to 10000: 9801 + 196 + 1 + 1 + f² (k = 1, f near 1), or
    // 9801 + 196 + 2.25 + 0.5625 + 0.0625 + 0.0625 + f² (k = 2, f near 0.25). With k = 0 only
    // the release test itself (f ≤ 0.1·‖Pg‖) matters.
    if (tc.k == 2) {
      fs.g = {99.0, 14.0, 1.5, 0.75, 0.25, 0.25, tc.f};
    } else if (tc.k == 1) {
      fs.g = {99.0, 14.0, 1.0, 1.0, 0.0, 0.0, tc.f};
    } else {
      fs.g = {99.0, 14.0, 0.0, 0.0, 0.0, 0.0, tc.f};
    }
    fs.released = {tc.k, 0, 0, 0, 0, 0, 1};
    fs.setFree({7});
    fs.run(2);
    EXPECT_EQ(fs.result, 1);
    ASSERT_EQ(fs.nfree, 2);
    EXPECT_EQ(fs.freeList[1], tc.chosen);
    EXPECT_EQ(fs.released[tc.chosen - 1], (tc.chosen == 1 ? tc.k : 0) + 1);
  }
}

TEST(FreeSetRelease, NoReleaseWhileTheFreeGradientIsLarge) {
  // ‖g_F‖ = 2 > 0.1·‖Pg‖ with ‖Pg‖ = sqrt(4 + 9): nothing is freed, and nothing else changed.
  FreeSet fs(3);
  fs.g = {-2.0, 3.0, -7.0};
  fs.setFree({1});
  fs.setInterior({2, 4});
  fs.setPrevious({4, 2});
  fs.run(2);
  EXPECT_EQ(fs.result, 0);
  EXPECT_EQ(fs.freeSet(), (std::vector<int>{1}));
}

// The release threshold is strict: with ‖g_F‖ = 1 exactly 0.1·‖Pg‖ (‖Pg‖ = sqrt(1 + 81 + 9 + 9)
// = 10) a row is freed; a free part one step larger keeps the set as it is.
TEST(FreeSetRelease, ReleasedWhenTheFreePartIsExactlyATenth) {
  struct Case {
    double freeGradient;
    int nfree;
  };
  ASSERT_EQ(0.1 * 10.0, 1.0);
  for (const Case& tc : {Case{1.0, 2}, Case{std::nextafter(1.0, 2.0), 1}}) {
    SCOPED_TRACE(tc.freeGradient);
    FreeSet fs(4);
    fs.g = {tc.freeGradient, 9.0, 3.0, 3.0};
    fs.setFree({1});
    fs.run(2);
    EXPECT_EQ(fs.nfree, tc.nfree);
    if (tc.nfree == 2) {
      EXPECT_EQ(fs.freeList[1], 2);
    }
  }
}

TEST(FreeSetRelease, ReleaseTakesTheLowestIndexOnTies) {
  FreeSet fs(4);
  fs.g = {0.0, 5.0, -1.0, 5.0};
  fs.setFree({1});
  fs.run(2);
  EXPECT_EQ(fs.freeSet(), (std::vector<int>{1, 2}));
}

TEST(FreeSetRelease, ZeroGradientReportsMinusOneAndKeepsThePreviousList) {
  FreeSet fs(3);
  fs.lambda = {0.0, 0.5, 1.0};
  fs.g = {0.0, 0.0, -0.0};
  fs.setFree({1, 2});
  fs.setInterior({1, 2, 3});
  fs.setPrevious({2});
  fs.run(2);
  EXPECT_EQ(fs.result, -1);
  EXPECT_EQ(fs.freeSet(), (std::vector<int>{2})) << "the removal has taken place";
  EXPECT_EQ(fs.previous(), (std::vector<int>{2}));
}

// ---- interior list -------------------------------------------------------------------------

struct InteriorCase {
  const char* name;
  std::vector<int> previous;
  std::vector<int> current;
  int result;
  bool traced;
};

const InteriorCase kInteriorCases[] = {
    {"length changed", {1, 2, 3}, {1, 2}, 1, true},
    {"length changed from empty", {}, {4}, 1, true},
    {"same length, another member", {1, 2, 3}, {1, 2, 4}, 1, false},
    {"same members in another order", {1, 2, 3}, {3, 1, 2}, 0, false},
    {"increasing, one member moved on", {1, 4, 6, 9}, {1, 4, 7, 9}, 1, false},
    {"increasing, the last member differs", {2, 3, 5}, {2, 3, 6}, 1, false},
    {"one list increasing, the other not", {1, 5, 3}, {1, 3, 5}, 0, false},
    {"one list increasing, another member", {1, 5, 3}, {1, 3, 6}, 1, false},
    {"repeated entry", {1, 1, 2}, {1, 2, 2}, 0, false},
    {"unchanged", {2, 4}, {2, 4}, 0, false},
    {"both empty", {}, {}, 0, false},
};

TEST(FreeSetUpdate, ComparesTheInteriorLists) {
  for (int mode : {1, 2}) {
    for (const InteriorCase& tc : kInteriorCases) {
      SCOPED_TRACE(std::string(tc.name) + ", mode " + std::to_string(mode));
      TraceLevel on(1);
      FreeSet fs(2);
      fs.g = {1.0, 0.5};  // free part not small against the projected gradient: no release
      fs.setFree({1, 2});
      fs.setPrevious(tc.previous);
      fs.setInterior(tc.current);
      fs.run(mode);
      EXPECT_EQ(fs.result, tc.result);
      EXPECT_EQ(fs.previous(), tc.current);
      if (tc.traced) {
        ASSERT_EQ(calls().size(), 2u);
        expectTrace(0, "eaoprnt", "<<< eaoplga >>>    Modification de la ", 38, "");
        expectTrace(1, "eaoprnt", "liste des parametres en butee sur leur borne...", 47, "");
      } else {
        EXPECT_TRUE(calls().empty());
      }
    }
  }
}

// The comparison asks whether every entry of the list is among the previous entries: a list
// with a repeated entry ({2, 2} against {2, 3}) has all its members there, so nothing changed;
// the entry-by-entry shortcut holds only for lists that increase strictly.
TEST(FreeSetUpdate, RepeatedEntryOfTheInteriorListIsFoundInThePreviousOne) {
  FreeSet fs(2);
  fs.g = {-1.0, -1.0};
  fs.setFree({1});
  fs.setInterior({2, 2});
  fs.setPrevious({2, 3});
  fs.run(1);
  EXPECT_EQ(fs.result, 0);
}

TEST(FreeSetUpdate, OtherModesOnlyRefreshThePreviousList) {
  FreeSet fs(3);
  fs.lambda = {0.0, 0.0, 0.0};
  fs.g = {5.0, 5.0, 5.0};
  fs.setFree({1, 2});
  fs.setInterior({3, 1});
  fs.setPrevious({2});
  fs.run(3);
  EXPECT_EQ(fs.result, kUnset);
  EXPECT_EQ(fs.freeSet(), (std::vector<int>{1, 2}));
  EXPECT_EQ(fs.previous(), (std::vector<int>{3, 1}));
}

TEST(FreeSetUpdate, NoTracesAtLevelZero) {
  TraceLevel quiet(0);
  FreeSet fs(3);
  fs.lambda = {0.0, 1.0, 1.0};
  fs.g = {5.0, 0.0, 0.0};
  fs.setFree({1});
  fs.setInterior({1, 2});
  fs.run(2);  // removes 1, frees it again
  fs.setInterior({1});
  fs.g = {1.0, 1.0, 1.0};
  fs.lambda = {1.0, 1.0, 1.0};
  fs.run(1);  // interior list changed length
  FreeSet start(2);
  start.g = {1.0, 2.0};
  start.run(0);
  EXPECT_TRUE(calls().empty());
}

}  // namespace
