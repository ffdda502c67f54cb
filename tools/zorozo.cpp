// zorozo: the library's command-line program. Each sub-command is one line of the dispatch
// table below, with its help (usage, options, exit codes); `zorozo --help` prints them all, and
// help2man makes the man page from it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZOROZOOptimization/ZorOzoExport.h"
#include "ZOROZOOptimization/ZorOzoVersion.h"

int zorozoOptimize(int argc, char** argv);  // tools/optimize.cpp
int zorozoBatch(int argc, char** argv);     // tools/batch.cpp
int zorozoSolve(int argc, char** argv);     // tools/solve.cpp
void zorozoOptimizeHelp(std::FILE* out);
void zorozoBatchHelp(std::FILE* out);
void zorozoSolveHelp(std::FILE* out);

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitLostOutput = 4;  // standard output could not be written

// An argument the command does not take: named on standard error with the command's usage.
int refuseArgument(const char* command, const char* argument, void (*help)(std::FILE*)) {
  std::fprintf(stderr, "zorozo %s: unknown argument '%s'\n\n", command, argument);
  help(stderr);
  return kExitUsage;
}

// The answer of a command whose output went to standard output: 4 when it could not all be
// written (a full disk, a closed pipe, /dev/full), said on standard error.
int finishOutput(const char* who, int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "%s: standard output could not be written\n", who);
    return kExitLostOutput;
  }
  return code;
}

void checkHelp(std::FILE* out);

// Checks that the library is loaded and its marker answers 1.
int runCheck(int argc, char** argv) {
  if (argc > 1) return refuseArgument("check", argv[1], checkHelp);
  const int marker = ORVANDE_WORKS_PQZ2_INTERNAL_ZOROZOOptimization();
  if (marker != 1) {
    std::printf("zorozo check: FAILED, library marker answered %d instead of 1\n", marker);
    return 1;
  }
  std::printf("zorozo check: library loaded, marker answered 1\n");
  return finishOutput("zorozo check", 0);
}

void checkHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: zorozo check\n"
               "exit codes:\n"
               "  0  the library is loaded and its marker answered 1\n"
               "  1  the marker answered something else\n"
               "  2  an argument was given (the command takes none)\n"
               "  4  standard output could not be written\n");
}

int runHelp(int argc, char** argv);
void helpHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: zorozo help [COMMAND]\n"
               "  shows what the program or COMMAND does, its options and its exit codes\n"
               "exit codes:\n"
               "  0  shown\n"
               "  2  unknown command, or more than one argument\n"
               "  4  standard output could not be written\n");
}

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  void (*help)(std::FILE* out);       // usage, options and exit codes
  const char* summary;
};

constexpr Command kCommands[] = {
    {"check", runCheck, checkHelp, "check that the library is loaded and its marker answers 1"},
    {"optimize", zorozoOptimize, zorozoOptimizeHelp,
     "run an optimisation loop of a built-in design problem to convergence"},
    {"batch", zorozoBatch, zorozoBatchHelp, "run the library's built-in one-iteration self-check"},
    {"solve", zorozoSolve, zorozoSolveHelp,
     "factorise a symmetric matrix (a file or a plane grid) and solve"},
    {"help", runHelp, helpHelp, "show the options and exit codes of the program or of a command"},
};

const Command* find(const char* name) {
  for (const Command& c : kCommands) {
    if (std::strcmp(name, c.name) == 0) return &c;
  }
  return nullptr;
}

void printUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: zorozo <command> [arguments]\n"
               "  or:  zorozo <command> --help\n"
               "  or:  zorozo --version | --help\n"
               "\n"
               "The command-line program of the ZOROZOOptimization library: design optimisation\n"
               "of built-in problems, the library's self-check, and symmetric linear solves.\n"
               "\n"
               "Commands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n"
               "Exit codes of zorozo itself: 0 for --help and --version, 2 with no command, an\n"
               "unknown command or an argument after --help or --version, 4 when standard\n"
               "output could not be written; each command's own are below.\n");
}

// The whole help: the summary, then every command's usage, options and exit codes, indented
// under a heading per command (the layout help2man turns into one subsection per command). A
// usage that the command's own help continues on further lines ("   [--quiet] ...") is one
// line here, so that the man page shows it as one synopsis rather than running its pieces into
// the options.
void printFullHelp(std::FILE* out) {
  printUsage(out);
  for (const Command& c : kCommands) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* memory = open_memstream(&text, &length);
    if (memory == nullptr) continue;
    c.help(memory);
    std::fclose(memory);
    std::fprintf(out, "\nCommand %s:\n", c.name);
    bool inUsage = false;
    for (const char* line = text; *line != '\0';) {
      const char* end = std::strchr(line, '\n');
      const int size = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
      const int indent = static_cast<int>(std::strspn(line, " "));
      const bool continuesUsage = inUsage && indent < size && line[indent] == '[';
      if (continuesUsage) {
        std::fprintf(out, " %.*s", size - indent, line + indent);
      } else {
        if (inUsage) std::fprintf(out, "\n");
        if (std::strncmp(line, "exit codes:", 11) == 0) std::fprintf(out, "\n");
        std::fprintf(out, "  %.*s", size, line);
        inUsage = std::strncmp(line, "usage:", 6) == 0;
        if (!inUsage) std::fprintf(out, "\n");
      }
      line += size + (end != nullptr ? 1 : 0);
    }
    if (inUsage) std::fprintf(out, "\n");
    std::free(text);
  }
}

int runHelp(int argc, char** argv) {
  if (argc > 2) return refuseArgument("help", argv[2], helpHelp);
  if (argc < 2) {
    printFullHelp(stdout);
    return finishOutput("zorozo help", 0);
  }
  const Command* c = find(argv[1]);
  if (c == nullptr) {
    std::fprintf(stderr, "zorozo help: unknown command '%s'\n\n", argv[1]);
    printUsage(stderr);
    return 2;
  }
  c->help(stdout);
  return finishOutput("zorozo help", 0);
}

bool asksForHelp(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  const bool version = std::strcmp(argv[1], "--version") == 0;
  const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
  if ((version || help) && argc > 2) {
    std::fprintf(stderr, "zorozo: unknown argument '%s' after %s\n\n", argv[2], argv[1]);
    printUsage(stderr);
    return kExitUsage;
  }
  if (version) {
    std::printf("zorozo %s (library %s)\n", ZOROZO_VERSION_STRING,
                ZorOzoVersion(nullptr, nullptr, nullptr));
    return finishOutput("zorozo", 0);
  }
  if (help) {
    printFullHelp(stdout);
    return finishOutput("zorozo", 0);
  }
  const Command* c = find(argv[1]);
  if (c == nullptr) {
    std::fprintf(stderr, "zorozo: unknown command '%s'\n\n", argv[1]);
    printUsage(stderr);
    return 2;
  }
  // --help (or -h) anywhere after a command shows that command's help.
  if (asksForHelp(argc - 1, argv + 1)) {
    c->help(stdout);
    return finishOutput("zorozo", 0);
  }
  return c->run(argc - 1, argv + 1);
}
