// zorozo: the library's command-line program. Each sub-command is one line of the dispatch
// table below.
#include <cstdio>
#include <cstring>

#include "ZOROZOOptimization/ZorOzoExport.h"
#include "ZOROZOOptimization/ZorOzoVersion.h"

int zorozoOptimize(int argc, char** argv);  // tools/optimize.cpp
int zorozoBatch(int argc, char** argv);     // tools/batch.cpp
int zorozoSolve(int argc, char** argv);     // tools/solve.cpp

namespace {

// Checks that the library is loaded and its marker answers 1.
int runCheck(int /*argc*/, char** /*argv*/) {
  const int marker = ORVANDE_WORKS_PQZ2_INTERNAL_ZOROZOOptimization();
  if (marker != 1) {
    std::printf("zorozo check: FAILED, library marker answered %d instead of 1\n", marker);
    return 1;
  }
  std::printf("zorozo check: library loaded, marker answered 1\n");
  return 0;
}

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  const char* help;
};

constexpr Command kCommands[] = {
    {"check", runCheck, "check that the library is loaded and its marker answers 1"},
    {"optimize", zorozoOptimize,
     "run an optimisation loop of a built-in problem (cantilever, truss10)"},
    {"batch", zorozoBatch, "run the library's built-in one-iteration self-check"},
    {"solve", zorozoSolve, "factorise a symmetric matrix and solve (zorozo solve --help)"},
};

void printUsage(std::FILE* out) {
  std::fprintf(out, "usage: zorozo --version\n       zorozo <command> [arguments]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.help);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("zorozo %s (library %s)\n", ZOROZO_VERSION_STRING,
                ZorOzoVersion(nullptr, nullptr, nullptr));
    return 0;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "zorozo: unknown command '%s'\n\n", argv[1]);
  printUsage(stderr);
  return 2;
}
