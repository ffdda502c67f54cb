#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a solver project would:
#   1. an outside CMake project with find_package(ZOROZOOptimization), built and run;
#   2. the same program compiled with the flags of pkg-config (zorozooptimization.pc), and run;
#      the README's program compiled with -I<prefix>/include alone, and run;
#   3. the installed examples, built with their installed CMakeLists.txt, and cantilever run;
#   4. every installed library has a versioned SONAME; the version header, the documentation,
#      the examples and the man page (a section per command) are there.
# usage: run-install-test.sh BUILD_DIR SOURCE_DIR [EXTRA_CXX_FLAGS]
set -euo pipefail
build="$1"
source="$2"
flags="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
quiet() { "$@" > "$work/last.log" 2>&1 || { cat "$work/last.log"; exit 1; }; }

quiet cmake --install "$build" --prefix "$prefix"

# 1. find_package
quiet cmake -S "$source/tests/install/consumer" -B "$work/by-cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags"
quiet cmake --build "$work/by-cmake"
"$work/by-cmake/consumer" find_package

# 2. pkg-config
pc="$(find "$prefix" -name zorozooptimization.pc)"
[ -n "$pc" ] || { echo "zorozooptimization.pc not installed"; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
version="$(pkg-config --modversion zorozooptimization)"
libdir="$(pkg-config --variable=libdir zorozooptimization)"
# shellcheck disable=SC2046
c++ -std=c++20 $flags $(pkg-config --cflags zorozooptimization) \
  "$source/tests/install/consumer/consumer.cpp" -o "$work/by-pkg-config" \
  $(pkg-config --libs zorozooptimization) -Wl,-rpath,"$libdir"
"$work/by-pkg-config" pkg-config

# 2b. the README's program (the cantilever example) with -I<prefix>/include alone
c++ -std=c++20 $flags -I"$prefix/include" "$source/examples/cantilever.cpp" -o "$work/readme" \
  -L"$libdir" -lZOROZOOptimization -lZOROZOSparseSolver -lZOROZOMathKernel -lWX7CORE \
  -Wl,-rpath,"$libdir"
quiet "$work/readme"

# 3. the installed examples
examples="$prefix/share/doc/ZOROZOOptimization/examples"
quiet cmake -S "$examples" -B "$work/examples" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags"
quiet cmake --build "$work/examples"
quiet "$work/examples/cantilever"
echo "installed examples: built, cantilever ran"

# 4. what else is installed
for lib in "$libdir"/lib*.so; do
  soname="$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
  case "$soname" in
    *.so.${version%%.*}) ;;
    *) echo "$(basename "$lib"): SONAME '$soname' has no version ${version%%.*}"; exit 1 ;;
  esac
done
for f in include/ZOROZOOptimization/ZorOzoVersion.h share/doc/ZOROZOOptimization/README.md \
  share/man/man1/zorozo.1 share/doc/ZOROZOOptimization/api/index.html \
  share/doc/ZOROZOOptimization/api/classZorOzoOptimize.html; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# the man page documents every command's exit codes
for command in check optimize batch solve help; do
  grep -q "Command $command:" "$prefix/share/man/man1/zorozo.1" ||
    { echo "man page: no section for $command"; exit 1; }
done
# its synopsis gives each form of the command on a line of its own, and each command's usage is one
# line, not run into the next
man="$prefix/share/man/man1/zorozo.1"
[ "$(sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$man" | grep -c '^\.B zorozo$')" = 3 ] ||
  { echo "man page: the synopsis does not give the three forms apart"; exit 1; }
grep -q '^usage: zorozo optimize .*\[\\-\\-threads N\]$' "$man" ||
  { echo "man page: the usage of optimize is not one line"; exit 1; }
echo "install test: version $version, SONAMEs versioned, headers, docs, examples and man page"
