// zorozo optimize <problem>: runs a whole optimisation loop of a built-in design problem, one
// progress line per global iteration, and a summary that says whether the design settled or the
// iteration limit stopped it. The library's listing goes to a file (--listing), to standard
// output between the progress lines, nowhere (--quiet), or, with --last-report, only the listing
// of the last global iteration is shown, after the progress lines.
//
// Every write of the program's output is checked: the listing file (relayed from an in-memory
// file after each global iteration), the history file and standard output. What could not be
// written is said on standard error and the exit code is 4, whatever the loop's outcome.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "tools/Cantilever.h"
#include "tools/DesignProblem.h"
#include "tools/HostErrors.h"
#include "tools/ListingMemory.h"
#include "tools/OptimizationLoop.h"
#include "tools/OutputFile.h"
#include "tools/TopologyProblem.h"
#include "tools/Truss10Problem.h"
#include "tools/TrussSvg.h"

namespace {

using zorozo::tools::DesignProblem;
using zorozo::tools::IterationRecord;
using zorozo::tools::LoopOptions;
using zorozo::tools::LoopOutcome;
using zorozo::tools::LoopResult;

constexpr int kExitConverged = 0;
constexpr int kExitNotConverged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;
constexpr int kExitLostOutput = 4;  // some of the output could not be written

// Settings of a problem given on the command line (truss10 and topology).
struct ProblemSettings {
  // --displacements (default) or --no-displacements
  bool displacements = true;
  // --start A: the area every member starts with
  double startArea = truss::Truss10::kStartArea;
  // --case, --nelx, --nely, --nelz, --volfrac, --penal, --rmin, --filter, --passive, --png
  zorozo::tools::TopologySettings topology;
};

// The built-in problems; a new one is one more line.
struct ProblemEntry {
  const char* name;
  const char* description;
  std::unique_ptr<DesignProblem> (*make)(const ProblemSettings&);
  double feasibility;  // largest relative violation that counts as met for this problem
  double tolerance;    // default of --tol for this problem
  int maxIterations;   // default of --max-iter for this problem
  bool movingPoles;    // default of --approximation for this problem: moving, else fixed
};

const ProblemEntry kProblems[] = {
    {"cantilever", "five-segment cantilever beam: 5 heights, 1 tip displacement limit",
     [](const ProblemSettings&) {
       return std::unique_ptr<DesignProblem>(new zorozo::tools::Cantilever);
     },
     LoopOptions().feasibility, LoopOptions().tolerance, LoopOptions().maxIterations, false},
    {"truss10", "ten-bar truss: 10 areas, stress limits and (by default) displacement limits",
     [](const ProblemSettings& settings) {
       return std::unique_ptr<DesignProblem>(
           new zorozo::tools::Truss10Problem(settings.displacements, settings.startArea));
     },
     zorozo::tools::Truss10Problem::kFeasibility, LoopOptions().tolerance,
     LoopOptions().maxIterations, false},
    {"topology", "minimum-compliance topology: one density per element, 1 volume limit",
     [](const ProblemSettings& settings) {
       return std::unique_ptr<DesignProblem>(new zorozo::tools::TopologyProblem(settings.topology));
     },
     LoopOptions().feasibility, zorozo::tools::TopologyProblem::kTolerance,
     zorozo::tools::TopologyProblem::kMaxIterations, true},
};

void printUsage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: zorozo optimize <problem> [--precision P] [--max-iter K] [--tol T]\n"
      "                                 [--approximation fixed|moving]\n"
      "                                 [--subproblem dual|interior]\n"
      "                                 [--smooth | --no-smooth] [--listing FILE]\n"
      "                                 [--history FILE.csv] [--quiet] [--last-report]\n"
      "                                 [--threads N]\n"
      "  --precision P   precision requested of each global iteration (1e-8)\n"
      "  --max-iter K    global iterations at most (100, topology 300)\n"
      "  --tol T         stop when no parameter changes by more than T, relative (1e-4), and\n"
      "                  every constraint is met; topology: when the physical densities moved\n"
      "                  by less than T on average (1e-3), the compliance by no more than\n"
      "                  0.1 %% over the last 5 global iterations (with the projection: at\n"
      "                  its full sharpness), and the volume is met\n"
      "  --approximation fixed|moving\n"
      "                  poles of the reciprocal terms: fixed (the library's default), or\n"
      "                  moving per parameter with the run (default for topology)\n"
      "  --subproblem dual|interior\n"
      "                  solver of each approximation: the dual ascent (the default, the\n"
      "                  designs of earlier runs) or the interior point (hundreds of dense rows)\n"
      "  --smooth        halve a step that swings back (the default with fixed poles)\n"
      "  --no-smooth     no oscillation damping (the default with moving poles)\n"
      "  --listing FILE  write the library's listing to FILE\n"
      "  --history FILE  write one CSV row per global iteration\n"
      "  --quiet         no library listing\n"
      "  --last-report   show only the listing of the last global iteration, at the end\n"
      "  --threads N     threads of the library's work (default 1: more threads pay only\n"
      "                  on free cores, with a hundred rows or more, and lose on a loaded\n"
      "                  machine); results are the same on any number\n"
      "  --displacements, --no-displacements\n"
      "                  truss10: limit every free displacement to 2 in (default), or not\n"
      "  --start A       truss10: every member starts with area A (10, within 0.1..50)\n"
      "  --svg FILE      truss10: draw the final design as an SVG file\n"
      "%s"
      "problems:\n",
      zorozo::tools::topologyUsage());
  for (const ProblemEntry& p : kProblems) std::fprintf(out, "  %-12s %s\n", p.name, p.description);
}

struct Arguments {
  const ProblemEntry* problem = nullptr;
  LoopOptions loop;
  const char* listing = nullptr;
  const char* history = nullptr;
  bool quiet = false;
  bool lastReport = false;
  bool toleranceGiven = false;
  bool maxIterationsGiven = false;
  int approximation = -1;      // --approximation: 0 fixed, 1 moving, -1 the problem's default
  bool interiorPoint = false;  // --subproblem interior
  int smooth = -1;             // --smooth 1, --no-smooth 0, -1 the approximation's default
  int threads = 1;             // measured: never slower, on an idle or a loaded machine
  ProblemSettings settings;
  const char* svg = nullptr;  // truss10: where to draw the final design
};

bool parseReal(const char* text, double& value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool parseCount(const char* text, int& value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < 1 || parsed > 1000000) return false;
  value = static_cast<int>(parsed);
  return true;
}

// argv[0] is "optimize". False after a message on standard error.
bool parseArguments(int argc, char** argv, Arguments& args) {
  if (argc < 2) {
    std::fprintf(stderr, "zorozo optimize: no problem named\n");
    return false;
  }
  for (const ProblemEntry& p : kProblems) {
    if (std::strcmp(argv[1], p.name) == 0) args.problem = &p;
  }
  if (args.problem == nullptr) {
    std::fprintf(stderr, "zorozo optimize: unknown problem '%s'\n", argv[1]);
    return false;
  }
  for (int k = 2; k < argc; ++k) {
    const char* option = argv[k];
    const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
    bool valid = true;
    if (std::strcmp(option, "--precision") == 0) {
      valid = parseReal(value, args.loop.precision) && args.loop.precision > 0;
      ++k;
    } else if (std::strcmp(option, "--max-iter") == 0) {
      valid = parseCount(value, args.loop.maxIterations);
      args.maxIterationsGiven = true;
      ++k;
    } else if (std::strcmp(option, "--tol") == 0) {
      valid = parseReal(value, args.loop.tolerance) && args.loop.tolerance > 0;
      args.toleranceGiven = true;
      ++k;
    } else if (std::strcmp(option, "--listing") == 0) {
      valid = value != nullptr;
      args.listing = value;
      ++k;
    } else if (std::strcmp(option, "--history") == 0) {
      valid = value != nullptr;
      args.history = value;
      ++k;
    } else if (std::strcmp(option, "--threads") == 0) {
      valid = parseCount(value, args.threads);
      ++k;
    } else if (std::strcmp(option, "--approximation") == 0) {
      valid = value != nullptr &&
              (std::strcmp(value, "fixed") == 0 || std::strcmp(value, "moving") == 0);
      if (valid) args.approximation = std::strcmp(value, "moving") == 0 ? 1 : 0;
      ++k;
    } else if (std::strcmp(option, "--subproblem") == 0) {
      valid = value != nullptr &&
              (std::strcmp(value, "dual") == 0 || std::strcmp(value, "interior") == 0);
      if (valid) args.interiorPoint = std::strcmp(value, "interior") == 0;
      ++k;
    } else if (std::strcmp(option, "--smooth") == 0 || std::strcmp(option, "--no-smooth") == 0) {
      args.smooth = std::strcmp(option, "--smooth") == 0 ? 1 : 0;
    } else if (std::strcmp(option, "--quiet") == 0) {
      args.quiet = true;
    } else if (std::strcmp(option, "--last-report") == 0) {
      args.lastReport = true;
    } else if (std::strcmp(option, "--displacements") == 0 ||
               std::strcmp(option, "--no-displacements") == 0) {
      if (std::strcmp(args.problem->name, "truss10") != 0) {
        std::fprintf(stderr, "zorozo optimize: %s applies to truss10 only\n", option);
        return false;
      }
      args.settings.displacements = std::strcmp(option, "--displacements") == 0;
    } else if (std::strcmp(option, "--start") == 0) {
      if (std::strcmp(args.problem->name, "truss10") != 0) {
        std::fprintf(stderr, "zorozo optimize: %s applies to truss10 only\n", option);
        return false;
      }
      double& a = args.settings.startArea;
      valid = parseReal(value, a) && a >= truss::Truss10::kMinArea && a <= truss::Truss10::kMaxArea;
      ++k;
    } else if (std::strcmp(option, "--svg") == 0) {
      if (std::strcmp(args.problem->name, "truss10") != 0) {
        std::fprintf(stderr, "zorozo optimize: %s applies to truss10 only\n", option);
        return false;
      }
      valid = value != nullptr;
      args.svg = value;
      ++k;
    } else if (const int used =
                   zorozo::tools::parseTopologyOption(argc, argv, k, args.settings.topology);
               used != 0) {
      if (std::strcmp(args.problem->name, "topology") != 0) {
        std::fprintf(stderr, "zorozo optimize: %s applies to topology only\n", option);
        return false;
      }
      if (used < 0) return false;
      k += used - 1;
    } else {
      std::fprintf(stderr, "zorozo optimize: unknown option '%s'\n", option);
      return false;
    }
    if (!valid) {
      std::fprintf(stderr, "zorozo optimize: %s needs a%s\n", option,
                   std::strcmp(option, "--start") == 0           ? "n area between 0.1 and 50"
                   : std::strcmp(option, "--max-iter") == 0      ? " positive count"
                   : std::strcmp(option, "--approximation") == 0 ? " value fixed or moving"
                   : std::strcmp(option, "--subproblem") == 0    ? " value dual or interior"
                   : (std::strcmp(option, "--listing") == 0 ||
                      std::strcmp(option, "--history") == 0 || std::strcmp(option, "--svg") == 0)
                       ? " file name"
                       : " positive number");
      return false;
    }
  }
  return true;
}

void printProgress(const IterationRecord& r) {
  std::printf(
      "global iteration %3d  objective %.6e  violation %.3e  change %.3e  design its %4d  "
      "precision %.3e\n",
      r.iteration, r.objective, r.maxViolation, r.designChange, r.designIterations,
      r.reachedPrecision);
  // The listing of the next global iteration is written on descriptor 1 directly.
  std::fflush(stdout);
}

// The host's messages go to the listing; when the listing is not standard output the progress
// lines repeat them.
void showHostErrors(bool listingOnStandardOutput) {
  const std::vector<std::string> lines = zorozo::tools::reportHostErrors();
  if (listingOnStandardOutput) return;
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// With --last-report the listing goes to an anonymous in-memory file that is emptied after every
// global iteration, so that at the end it holds the listing of the last one.
class LastListing {
 public:
  bool open() {
    fd_ = zorozo::tools::openListingMemory();
    if (fd_ < 0) return false;
    ZorOzoListingServices::SetDescriptor(fd_);
    return true;
  }
  // Keeps what the latest global iteration wrote, and empties the file for the next one.
  void keepLatest() {
    latest_ = zorozo::tools::readListing(fd_);
    if (!zorozo::tools::emptyListingMemory(fd_)) latest_ += "(listing lost)\n";
  }
  // The listing of the last global iteration, or of a failed call after it.
  std::string last() {
    const std::string pending = zorozo::tools::readListing(fd_);
    return pending.empty() ? latest_ : pending;
  }
  ~LastListing() {
    if (fd_ >= 0) {
      ZorOzoListingServices::SetDescriptor(-1);
      close(fd_);
    }
  }

 private:
  int fd_ = -1;
  std::string latest_;
};

// --listing FILE: the library writes into an in-memory file, whose contents are appended to FILE
// after every global iteration with checked writes, so that a full disk or a failed close is
// seen. After the first failure nothing more is written; the failure is kept for the report.
class ListingRelay {
 public:
  // True when the file is open and the library writes to the relay.
  bool open(const char* path) {
    path_ = path;
    std::string error;
    if (!out_.open(path, error)) return false;
    file_ = out_.descriptor();
    memory_ = zorozo::tools::openListingMemory();
    if (memory_ < 0) return false;
    ZorOzoListingServices::SetDescriptor(memory_);
    return true;
  }
  // Appends what the library wrote since the last call to the file, and empties the relay.
  void relay(int iteration) {
    const std::string text = zorozo::tools::readListing(memory_);
    if (error_ == 0 && !zorozo::tools::writeAll(file_, text.data(), text.size())) {
      error_ = errno;
      lostFrom_ = iteration;
    }
    if (!zorozo::tools::emptyListingMemory(memory_)) {
      if (error_ == 0) {
        error_ = errno;
        lostFrom_ = iteration;
      }
    }
  }
  // Relays the rest and closes the file; false when some of the listing was lost, which is then
  // said on standard error.
  bool finish(int iteration) {
    relay(iteration);
    ZorOzoListingServices::SetDescriptor(-1);
    // A listing that was not written whole does not replace the file.
    std::string error;
    if (error_ == 0 && !out_.commit(error)) {
      error_ = out_.failure();
      lostFrom_ = -1;
    }
    file_ = -1;
    if (error_ == 0) return true;
    if (lostFrom_ < 0) {
      std::fprintf(stderr, "zorozo optimize: closing the listing file '%s' failed (%s)\n", path_,
                   std::strerror(error_));
    } else {
      std::fprintf(stderr,
                   "zorozo optimize: the listing file '%s' could not be written (%s): the listing "
                   "from global iteration %d on is lost\n",
                   path_, std::strerror(error_), lostFrom_);
    }
    return false;
  }
  ~ListingRelay() {
    if (memory_ >= 0) {
      ZorOzoListingServices::SetDescriptor(-1);
      ::close(memory_);
    }
  }

 private:
  const char* path_ = "";
  zorozo::tools::OutputFile out_;  // closed (and its temporary file removed) with the relay
  int file_ = -1;
  int memory_ = -1;
  int error_ = 0;
  int lostFrom_ = 0;
};

// The history file with its checks: every row is flushed, so that the first row that could not
// be written is known.
class HistoryFile {
 public:
  bool open(const char* path) {
    path_ = path;
    std::string error;
    file_ = out_.open(path, error) ? out_.stream() : nullptr;
    return file_ != nullptr;
  }
  std::FILE* get() const { return file_; }
  // After the header (iteration 0) or a row: the first failure is kept.
  void check(int iteration) {
    if (error_ == 0 && (std::fflush(file_) != 0 || std::ferror(file_))) {
      error_ = errno != 0 ? errno : EIO;
      lostFrom_ = iteration;
    }
  }
  bool finish() {
    if (file_ == nullptr) return true;
    check(-1);
    // A history that was not written whole does not replace the file.
    std::string error;
    if (error_ == 0 && !out_.commit(error)) {
      error_ = out_.failure();
      lostFrom_ = -1;
    }
    file_ = nullptr;
    if (error_ == 0) return true;
    if (lostFrom_ < 0) {
      std::fprintf(stderr, "zorozo optimize: closing the history file '%s' failed (%s)\n", path_,
                   std::strerror(error_));
    } else {
      std::fprintf(stderr,
                   "zorozo optimize: the history file '%s' could not be written (%s): %s lost\n",
                   path_, std::strerror(error_),
                   lostFrom_ == 0
                       ? "the whole history is"
                       : ("the rows from global iteration " + std::to_string(lostFrom_) + " on are")
                             .c_str());
    }
    return false;
  }

 private:
  const char* path_ = "";
  zorozo::tools::OutputFile out_;  // closed (and its temporary file removed) with the history
  std::FILE* file_ = nullptr;
  int error_ = 0;
  int lostFrom_ = 0;
};

void writeHistoryRow(std::FILE* csv, const IterationRecord& r) {
  std::fprintf(csv, "%d,%.17g,%.17g,%.17g,%d,%.17g", r.iteration, r.objective, r.maxViolation,
               r.designChange, r.designIterations, r.reachedPrecision);
  for (double xi : r.x) std::fprintf(csv, ",%.17g", xi);
  std::fprintf(csv, "\n");
}

void printDesign(const LoopResult& result) {
  // A design of many parameters is shown by its problem's summary (and the history file).
  constexpr std::size_t kListedParameters = 20;
  if (result.x.size() > kListedParameters) return;
  std::printf("design x = (");
  for (std::size_t i = 0; i < result.x.size(); ++i) {
    std::printf(i == 0 ? "%.6f" : ", %.6f", result.x[i]);
  }
  std::printf(")\n");
}

// --svg: the final design of truss10 (the only problem the option is accepted for).
bool drawTruss(const DesignProblem& problem, const char* path) {
  const auto& truss = static_cast<const zorozo::tools::Truss10Problem&>(problem);
  std::string error;
  if (!zorozo::tools::writeTrussSvg(truss.truss(), truss.kActiveBand, path, error)) {
    std::fprintf(stderr, "zorozo optimize: the drawing could not be written to %s: %s\n", path,
                 error.c_str());
    return false;
  }
  std::printf("drawing of the design written to %s\n", path);
  return true;
}

int printSummary(const DesignProblem& problem, const Arguments& args, const LoopResult& result) {
  const double optimum = problem.knownOptimum();
  const double gap = 100.0 * (result.objective - optimum) / optimum;
  switch (result.outcome) {
    case LoopOutcome::kConverged:
      if (const std::string own = problem.settledText(args.loop.tolerance); !own.empty()) {
        std::printf("converged after %d global iterations: %s, and every constraint is met\n",
                    result.iterations, own.c_str());
        break;
      }
      std::printf(
          "converged after %d global iterations: no parameter moved by more than %.1e and every "
          "constraint is met\n",
          result.iterations, args.loop.tolerance);
      break;
    case LoopOutcome::kIterationLimit:
      std::printf(
          "not converged: stopped at the iteration limit of %d global iterations; the last step "
          "moved a parameter by %.3e (relative) and the largest violation is %.3e\n",
          result.iterations, result.history.empty() ? 0.0 : result.history.back().designChange,
          result.maxViolation);
      break;
    case LoopOutcome::kAnalysisFailed:
      std::printf("failed: the analysis refused the design of global iteration %d (code %d)\n",
                  result.iterations, result.code);
      return kExitFailure;
    case LoopOutcome::kOptimizerFailed:
      std::printf("failed: ComputeOptimization answered 0x%08X at global iteration %d\n",
                  static_cast<unsigned>(result.code), result.iterations + 1);
      return kExitFailure;
  }
  if (std::isnan(optimum)) {
    std::printf("objective %.6f, largest violation %.3e\n", result.objective, result.maxViolation);
  } else {
    std::printf("objective %.6f (known optimum %.6f, %+.4f %%), largest violation %.3e\n",
                result.objective, optimum, gap, result.maxViolation);
  }
  printDesign(result);
  problem.printSummary();
  const int iterations = std::max(result.iterations, 1);
  std::printf(
      "time: analyses %.3f s (%.3f ms per analysis), optimiser %.3f s (%.3f ms per global "
      "iteration)\n",
      result.analysisSeconds, 1e3 * result.analysisSeconds / (result.iterations + 1),
      result.optimizerSeconds, 1e3 * result.optimizerSeconds / iterations);
  return result.outcome == LoopOutcome::kConverged ? kExitConverged : kExitNotConverged;
}

}  // namespace

// zorozo optimize --help: the options, the problems and the exit codes.
void zorozoOptimizeHelp(std::FILE* out) {
  printUsage(out);
  std::fprintf(out,
               "exit codes:\n"
               "  0  converged: no parameter moved by more than the tolerance, constraints met\n"
               "  1  stopped at the iteration limit without converging\n"
               "  2  bad arguments, or a listing or history file that cannot be opened\n"
               "  3  the analysis or a library call failed\n"
               "  4  some output (listing, history, standard output) could not be written\n");
}

// Two outputs that name one file (compared by device and inode, or by folder and name for a
// file still to be made) would overwrite each other: refused, with a message.
bool outputsDistinct(const Arguments& args) {
  const std::pair<const char*, std::string> outputs[] = {
      {"--listing", args.listing != nullptr ? args.listing : ""},
      {"--history", args.history != nullptr ? args.history : ""},
      {"--svg", args.svg != nullptr ? args.svg : ""},
      {"--png", args.settings.topology.png}};
  for (std::size_t a = 0; a < std::size(outputs); ++a) {
    for (std::size_t b = a + 1; b < std::size(outputs); ++b) {
      if (outputs[a].second.empty() || outputs[b].second.empty()) continue;
      if (zorozo::tools::sameOutput(outputs[a].second, outputs[b].second)) {
        std::fprintf(stderr, "zorozo optimize: %s and %s name the same file '%s'\n",
                     outputs[a].first, outputs[b].first, outputs[b].second.c_str());
        return false;
      }
    }
  }
  return true;
}

int zorozoOptimize(int argc, char** argv) {
  Arguments args;
  if (!parseArguments(argc, argv, args)) {
    printUsage(stderr);
    return kExitUsage;
  }
  if (!outputsDistinct(args)) return kExitUsage;
  if (ZorOzoThreadServices::SetThreadCount(args.threads) != 0) {
    std::fprintf(stderr, "zorozo optimize: --threads %d is more than the %d this machine takes\n",
                 args.threads, ZorOzoThreadServices::GetThreadLimit());
    return kExitUsage;
  }
  if (std::strcmp(args.problem->name, "topology") == 0 &&
      !zorozo::tools::completeTopologySettings(args.settings.topology)) {
    return kExitUsage;
  }
  std::unique_ptr<DesignProblem> problem = args.problem->make(args.settings);
  args.loop.feasibility = args.problem->feasibility;
  if (!args.toleranceGiven) args.loop.tolerance = args.problem->tolerance;
  if (!args.maxIterationsGiven) args.loop.maxIterations = args.problem->maxIterations;
  args.loop.movingPoles =
      args.approximation < 0 ? args.problem->movingPoles : args.approximation == 1;
  args.loop.interiorPoint = args.interiorPoint;
  // The moving poles are the remedy for oscillation: without a choice, no damping with them.
  args.loop.smooth = args.smooth < 0 ? !args.loop.movingPoles : args.smooth == 1;

  // --last-report matters only when the listing would otherwise come to standard output.
  const bool showLastOnly = args.lastReport && args.listing == nullptr && !args.quiet;
  const bool listingOnStandardOutput = !showLastOnly && args.listing == nullptr && !args.quiet;
  LastListing lastListing;
  ListingRelay listingFile;
  if (showLastOnly) {
    if (!lastListing.open()) {
      std::fprintf(stderr, "zorozo optimize: cannot keep the listing in memory\n");
      return kExitUsage;
    }
  } else if (args.listing != nullptr) {
    if (!listingFile.open(args.listing)) {
      std::fprintf(stderr, "zorozo optimize: cannot open the listing file '%s'\n", args.listing);
      return kExitUsage;
    }
  } else if (args.quiet) {
    ZorOzoListingServices::Discard();  // the reports are not even formatted
  }
  HistoryFile history;
  std::FILE* csv = nullptr;
  if (args.history != nullptr) {
    if (!history.open(args.history)) {
      std::fprintf(stderr, "zorozo optimize: cannot write the history file '%s'\n", args.history);
      ZorOzoListingServices::CloseListing();
      return kExitUsage;
    }
    csv = history.get();
    std::fprintf(csv,
                 "iteration,objective,max_violation,design_change,design_iterations,"
                 "reached_precision");
    for (int i = 1; i <= problem->nbParameters(); ++i) std::fprintf(csv, ",x%d", i);
    std::fprintf(csv, "\n");
    history.check(0);
  }

  std::printf(
      "zorozo optimize %s: %d parameters, %d constraint%s, %s poles, damping %s%s, precision "
      "%.1e, tolerance %.1e, at most %d global iterations\n",
      problem->name(), problem->nbParameters(), problem->nbConstraints(),
      problem->nbConstraints() == 1 ? "" : "s", args.loop.movingPoles ? "moving" : "fixed",
      args.loop.smooth ? "on" : "off", args.loop.interiorPoint ? ", interior point" : "",
      args.loop.precision, args.loop.tolerance, args.loop.maxIterations);
  std::fflush(stdout);

  const LoopResult result =
      zorozo::tools::runOptimization(*problem, args.loop, [&](const IterationRecord& record) {
        if (args.listing != nullptr) listingFile.relay(record.iteration);
        printProgress(record);
        showHostErrors(listingOnStandardOutput);
        if (csv != nullptr) {
          writeHistoryRow(csv, record);
          history.check(record.iteration);
        }
        if (showLastOnly) lastListing.keepLatest();
      });
  showHostErrors(listingOnStandardOutput);  // those of a global iteration that failed
  if (showLastOnly) {
    std::printf("listing of the last global iteration:\n%s", lastListing.last().c_str());
    std::fflush(stdout);
  }

  const int status = printSummary(*problem, args, result);
  bool written = history.finish() && problem->outputsWritten();
  if (args.svg != nullptr && !drawTruss(*problem, args.svg)) written = false;
  if (args.listing != nullptr && !listingFile.finish(result.iterations + 1)) written = false;
  ZorOzoListingServices::CloseListing();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zorozo optimize: standard output could not be written (%s)\n",
                 std::strerror(errno));
    written = false;
  }
  return written ? status : kExitLostOutput;
}
