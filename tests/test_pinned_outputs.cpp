// Pinned outputs: the exact results of sound calls on a seeded family of problems and on the
// built-in test problems, compared with tests/data/pinned_outputs.txt bit for bit. Any change of
// the optimiser that is meant to keep its answers (speed, clarity, safety) must leave this test
// green on one thread. A record holds, per global iteration, the bits of the new design (a hash
// and the first values), of the approximate objective and of the precision reached, the design
// iteration count, and a hash of the listing with its timing lines masked; per core step, the
// design and relaxation counts and ratios.
//
// To write the file anew after a change that is meant to change answers:
//   ZOROZO_PINNED_WRITE=1 ./tests/test_pinned_outputs
// The moving poles, an approximation of their own, keep their results in
// tests/data/pinned_moving_poles.txt (written by ZOROZO_PINNED_MOVING_WRITE=1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ListingCapture.h"
#include "ReciprocalFamily.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"
#include "tools/Cantilever.h"
#include "tools/OptimizationLoop.h"
#include "tools/Truss10Problem.h"

#ifndef ZOROZO_PINNED_FILE
#error "ZOROZO_PINNED_FILE names the file of pinned outputs"
#endif
#ifndef ZOROZO_PINNED_MOVING_FILE
#error "ZOROZO_PINNED_MOVING_FILE names the file of the moving poles' pinned outputs"
#endif

namespace {

using Record = std::map<std::string, std::string>;
using reciprocal::Family;

// FNV-1a over bytes: a stable digest of long outputs.
std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::string bits(double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return hex(u);
}

std::string designDigest(const std::vector<double>& x) {
  return hex(fnv1a(x.data(), x.size() * sizeof(double)));
}

// Global iterations of the facade with the damping on; the listing goes to a temporary file and
// whatever reaches standard output is kept with it.
// setup, when given, is applied to the object before its first call.
Record facadeRun(Family& p,
                 int iterations,
                 const std::function<void(ZorOzoOptimize&)>& setup = {}) {
  Record out;
  listing_test::ListingFile listing;
  listing_test::StdoutCapture console;
  ZorOzoOptimize optimizer;
  optimizer.OptimizationSmooth();
  if (setup) setup(optimizer);
  for (int it = 1; it <= iterations; ++it) {
    const std::string tag = "it" + std::to_string(it) + ".";
    optimizer.SetParameters(p.n, p.x.data(), p.lower.data(), p.upper.data());
    optimizer.SetObjectiveFunction(p.f, p.df.data());
    optimizer.SetConstraints(p.m, p.g.data(), p.dg.data(), p.gLower.data(), p.gUpper.data(),
                             p.kinds.data());
    const int code = optimizer.ComputeOptimization(1e-8);
    out[tag + "code"] = std::to_string(code);
    if (code != 0) break;
    double objective = 0.0;
    std::vector<double> next(p.n);
    double* into = next.data();
    optimizer.GetResults(objective, into);
    int designIterations = 0;
    double precision = 0.0;
    optimizer.GetAccuracy(designIterations, precision);
    out[tag + "design"] = designDigest(next);
    out[tag + "x1"] = bits(next[0]);
    out[tag + "xn"] = bits(next[p.n - 1]);
    out[tag + "objective"] = bits(objective);
    out[tag + "iterations"] = std::to_string(designIterations);
    out[tag + "precision"] = bits(precision);
    p.x = next;
    p.analyse();
  }
  const std::string text =
      listing_test::maskedTimings(listing.text()) + "<stdout>\n" + console.text();
  out["listing.bytes"] = std::to_string(text.size());
  out["listing.hash"] = hex(fnv1a(text.data(), text.size()));
  return out;
}

// One step of the core as the facade makes it, with the counts the facade does not return.
Record coreStep(Family& p) {
  Record out;
  ZorOzoMemoryManager memory;
  int rows = 0;
  eaoplim(&p.m, p.kinds.data(), &rows);
  const int rPrime = std::max(rows, 1);
  const int n = p.n;
  std::vector<double> limits(2 * p.m), y(n + 1), bounds(2 * n + 2), grad(n), rowValues(rPrime),
      rowGradients(static_cast<std::size_t>(rPrime) * n), scale(n + 1), shift(n + 1), next(n);
  std::vector<int> flags(2 * n + 2), rowFlags(rPrime);
  for (int j = 0; j < p.m; ++j) {
    limits[2 * j] = p.gLower[j];
    limits[2 * j + 1] = p.gUpper[j];
  }
  int mode = 1, ld = n, one = 1, linear = 0, unread = 0, status = 0;
  double objScale = 0.0, normObjective = 0.0;
  listing_test::StdoutCapture console;
  if (eaopti1(&mode, &p.n, &ld, &rows, p.x.data(), p.lower.data(), p.upper.data(), &one, &p.m, &p.f,
              p.df.data(), p.g.data(), p.dg.data(), limits.data(), p.kinds.data(), &linear, &unread,
              nullptr, nullptr, nullptr, nullptr, &objScale, y.data(), flags.data(), bounds.data(),
              &normObjective, grad.data(), rowValues.data(), rowGradients.data(), scale.data(),
              shift.data(), rowFlags.data(), &status) != 0) {
    out["core.eaopti1"] = std::to_string(status);
    return out;
  }
  int method = 1, iteration = 1;
  const int limit = std::max(10 * rows * n, 1000);
  double precision = 1e-8, zero = 0.0, approx = 0.0, ratio = 0.0, relaxRatio = 0.0,
         relaxValue = 0.0;
  int design = 0, relax = 0;
  const int answer =
      eaopsh(&memory, &method, &iteration, &p.n, y.data(), flags.data(), bounds.data(),
             &normObjective, grad.data(), &rows, &linear, rowValues.data(), rowGradients.data(),
             &zero, &zero, &zero, rowFlags.data(), &limit, &precision, next.data(), &approx,
             &design, &ratio, &relax, &relaxRatio, &relaxValue, &status);
  out["core.answer"] = std::to_string(answer) + "/" + std::to_string(status);
  out["core.design"] = std::to_string(design);
  out["core.relax"] = std::to_string(relax);
  out["core.ratio"] = bits(ratio);
  out["core.relaxRatio"] = bits(relaxRatio);
  out["core.relaxValue"] = bits(relaxValue);
  out["core.approx"] = bits(approx);
  out["core.next"] = designDigest(next);
  const std::string text = console.text();
  out["core.stdout"] = hex(fnv1a(text.data(), text.size()));
  return out;
}

// A built-in design problem driven by the optimize command's loop.
Record loopRun(zorozo::tools::DesignProblem& problem,
               int maxIterations,
               zorozo::tools::LoopOptions options = {}) {
  Record out;
  listing_test::ListingFile listing;
  listing_test::StdoutCapture console;
  options.maxIterations = maxIterations;
  const zorozo::tools::LoopResult result = zorozo::tools::runOptimization(problem, options);
  for (const auto& record : result.history) {
    const std::string tag = "it" + std::to_string(record.iteration) + ".";
    out[tag + "design"] = designDigest(record.x);
    out[tag + "objective"] = bits(record.objective);
    out[tag + "iterations"] = std::to_string(record.designIterations);
    out[tag + "precision"] = bits(record.reachedPrecision);
  }
  out["outcome"] = std::to_string(static_cast<int>(result.outcome));
  out["iterations"] = std::to_string(result.iterations);
  const std::string text =
      listing_test::maskedTimings(listing.text()) + "<stdout>\n" + console.text();
  out["listing.bytes"] = std::to_string(text.size());
  out["listing.hash"] = hex(fnv1a(text.data(), text.size()));
  return out;
}

struct FamilyCase {
  int n, m;
  bool feasibleStart;
  int iterations;
  bool heavy;  // seconds of work in an optimised build: left to the plain build
};

// Small to medium sizes, few to many constraints, both kinds of start.
constexpr FamilyCase kFamily[] = {
    {10, 1, false, 4, false},    {50, 3, true, 4, true},     {200, 10, false, 3, false},
    {200, 10, true, 3, false},   {1000, 1, false, 3, true},  {1000, 10, false, 2, false},
    {300, 100, false, 2, false}, {300, 100, true, 2, true},  {4000, 1, false, 2, true},
    {4000, 10, false, 1, false}, {2000, 30, true, 1, false},
};

// An unoptimised build under AddressSanitizer runs some cases twenty to fifty times slower: there
// the heavy cases are skipped, and their pinned records with them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSkipHeavy = true;
#else
constexpr bool kSkipHeavy = false;
#endif

std::string familyName(const FamilyCase& fc) {
  return "family.n" + std::to_string(fc.n) + ".m" + std::to_string(fc.m) +
         (fc.feasibleStart ? ".feasible" : ".infeasible");
}

bool skipped(const std::string& name) {
  if (!kSkipHeavy) return false;
  for (const FamilyCase& fc : kFamily) {
    if (fc.heavy && familyName(fc) == name) return true;
  }
  return false;
}

std::map<std::string, Record> computeAll() {
  std::map<std::string, Record> all;
  for (const FamilyCase& fc : kFamily) {
    const std::string name = familyName(fc);
    if (skipped(name)) continue;
    const std::uint64_t seed = 7919u * fc.n + 104729u * fc.m + (fc.feasibleStart ? 1 : 0);
    Family core(fc.n, fc.m, seed, fc.feasibleStart);
    Record step = coreStep(core);
    Family facade(fc.n, fc.m, seed, fc.feasibleStart);
    Record run = facadeRun(facade, fc.iterations);
    run.insert(step.begin(), step.end());
    all[name] = run;
  }
  {
    zorozo::tools::Cantilever cantilever;
    all["cantilever"] = loopRun(cantilever, 100);
  }
  {
    zorozo::tools::Truss10Problem truss(true);
    all["truss10"] = loopRun(truss, 200);
  }
  {
    zorozo::tools::Truss10Problem truss(false);
    all["truss10.stress"] = loopRun(truss, 200);
  }
  {
    zorozo::tools::Truss10Problem truss(true, 0.1);
    all["truss10.start0.1"] = loopRun(truss, 200);
  }
  {
    listing_test::ListingFile listing;
    listing_test::StdoutCapture console;
    Record batch;
    batch["code"] = std::to_string(ComputeBatchOptimization());
    const std::string text =
        listing_test::maskedTimings(listing.text()) + "<stdout>\n" + console.text();
    batch["listing.bytes"] = std::to_string(text.size());
    batch["listing.hash"] = hex(fnv1a(text.data(), text.size()));
    all["batch"] = batch;
  }
  return all;
}

std::map<std::string, Record> readPinned(const std::string& path) {
  std::map<std::string, Record> all;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, key, value;
    fields >> name >> key >> value;
    all[name][key] = value;
  }
  return all;
}

void writePinned(const std::string& path, const std::map<std::string, Record>& all) {
  std::ofstream out(path);
  out << "# Pinned outputs of test_pinned_outputs: case key value (hex values are IEEE bits or\n"
         "# FNV-1a digests). Written by ZOROZO_PINNED_WRITE=1 ./tests/test_pinned_outputs\n";
  for (const auto& [name, record] : all) {
    for (const auto& [key, value] : record) out << name << ' ' << key << ' ' << value << '\n';
  }
}

// Every pinned record of `pinned` equals the computed one of the same name, key for key.
void expectPinned(const std::map<std::string, Record>& actual,
                  const std::map<std::string, Record>& pinned) {
  for (const auto& [name, record] : pinned) {
    if (skipped(name)) continue;
    SCOPED_TRACE(name);
    const auto found = actual.find(name);
    ASSERT_NE(found, actual.end());
    for (const auto& [key, value] : record) {
      const auto got = found->second.find(key);
      ASSERT_NE(got, found->second.end()) << key << " missing";
      EXPECT_EQ(got->second, value) << key;
    }
    EXPECT_EQ(found->second.size(), record.size());
  }
}

TEST(PinnedOutputs, EveryResultIsTheSameBitForBit) {
  const std::map<std::string, Record> actual = computeAll();
  if (std::getenv("ZOROZO_PINNED_WRITE") != nullptr && !kSkipHeavy) {
    writePinned(ZOROZO_PINNED_FILE, actual);
    GTEST_SKIP() << "wrote " << ZOROZO_PINNED_FILE;
  }
  const std::map<std::string, Record> pinned = readPinned(ZOROZO_PINNED_FILE);
  ASSERT_FALSE(pinned.empty()) << "no pinned outputs in " << ZOROZO_PINNED_FILE;
  std::size_t compared = 0;
  for (const auto& [name, record] : pinned) {
    if (skipped(name)) continue;
    ++compared;
    SCOPED_TRACE(name);
    const auto found = actual.find(name);
    ASSERT_NE(found, actual.end());
    for (const auto& [key, value] : record) {
      const auto got = found->second.find(key);
      ASSERT_NE(got, found->second.end()) << key << " missing";
      EXPECT_EQ(got->second, value) << key;
    }
    EXPECT_EQ(found->second.size(), record.size());
  }
  EXPECT_EQ(actual.size(), compared) << "cases computed that have no pinned outputs";
}

// Fixed poles chosen explicitly, even after moving poles were chosen, are the default: the
// pinned results of the facade's runs, listing included.
TEST(PinnedOutputs, FixedPolesChosenExplicitlyAreTheDefault) {
  const std::map<std::string, Record> pinned = readPinned(ZOROZO_PINNED_FILE);
  std::map<std::string, Record> actual, expected;
  for (const FamilyCase& fc : kFamily) {
    if (fc.heavy || fc.n > 1000) continue;
    const std::string name = familyName(fc);
    const std::uint64_t seed = 7919u * fc.n + 104729u * fc.m + (fc.feasibleStart ? 1 : 0);
    Family facade(fc.n, fc.m, seed, fc.feasibleStart);
    actual[name] = facadeRun(facade, fc.iterations, [](ZorOzoOptimize& o) {
      o.SetApproximation(ZorOzoApproximation::MovingPoles);
      o.SetApproximation(ZorOzoApproximation::FixedPoles);
    });
    ASSERT_NE(pinned.find(name), pinned.end());
    for (const auto& [key, value] : pinned.at(name)) {
      if (key.rfind("core.", 0) != 0) expected[name][key] = value;
    }
  }
  ASSERT_FALSE(expected.empty());
  expectPinned(actual, expected);
}

// The moving poles' own results: the facade's runs of the family with the damping (as the
// fixed poles' records), and the built-in problems through the command's loop without it
// (the cantilever, which needs it, with it).
std::map<std::string, Record> computeMoving() {
  std::map<std::string, Record> all;
  const auto moving = [](ZorOzoOptimize& o) {
    o.SetApproximation(ZorOzoApproximation::MovingPoles);
  };
  for (const FamilyCase& fc : kFamily) {
    if (fc.n > 200 || fc.heavy) continue;
    const std::uint64_t seed = 7919u * fc.n + 104729u * fc.m + (fc.feasibleStart ? 1 : 0);
    Family facade(fc.n, fc.m, seed, fc.feasibleStart);
    all[familyName(fc)] = facadeRun(facade, fc.iterations, moving);
  }
  zorozo::tools::LoopOptions options;
  options.movingPoles = true;
  options.smooth = false;
  {
    zorozo::tools::Truss10Problem truss(true);
    all["truss10"] = loopRun(truss, 200, options);
  }
  {
    zorozo::tools::Truss10Problem truss(false);
    all["truss10.stress"] = loopRun(truss, 200, options);
  }
  options.smooth = true;
  {
    zorozo::tools::Cantilever cantilever;
    all["cantilever"] = loopRun(cantilever, 100, options);
  }
  return all;
}

TEST(PinnedOutputs, MovingPolesKeepTheirOwnResults) {
  const std::map<std::string, Record> actual = computeMoving();
  if (std::getenv("ZOROZO_PINNED_MOVING_WRITE") != nullptr && !kSkipHeavy) {
    writePinned(ZOROZO_PINNED_MOVING_FILE, actual);
    GTEST_SKIP() << "wrote " << ZOROZO_PINNED_MOVING_FILE;
  }
  const std::map<std::string, Record> pinned = readPinned(ZOROZO_PINNED_MOVING_FILE);
  ASSERT_FALSE(pinned.empty()) << "no pinned outputs in " << ZOROZO_PINNED_MOVING_FILE;
  expectPinned(actual, pinned);
  std::size_t compared = 0;
  for (const auto& entry : pinned) compared += skipped(entry.first) ? 0 : 1;
  EXPECT_EQ(actual.size(), compared) << "cases computed that have no pinned outputs";
}

}  // namespace
