#!/usr/bin/env bash
# Installs the build into a temporary prefix as a plain user, moves the installed tree, and runs
# an outside project's Python program and the installed zorozo program from the moved tree:
#   1. the install writes nothing outside the prefix (as a plain user anything else would be
#      refused) and installs the libraries before the program and the Python module;
#   2. the module lies in <prefix>/lib/python3/dist-packages and finds the libraries through its
#      run path relative to itself, as the program does, wherever the tree is.
# Run as root (as CI is), the install and the programs run as the user nobody through setpriv;
# only where there is no such user or no setpriv, or nobody cannot read the build and source
# trees, does it all run as root, and says so. Either way every file the install wrote (its
# manifest) must lie under the prefix.
# usage: run-python-install-test.sh BUILD_DIR SOURCE_DIR PYTHON
set -euo pipefail
build="$1"
source="$2"
python="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
as_user=()
user="$(id -un)"
if [ "$(id -u)" = 0 ]; then
  nobody=(setpriv --reuid=nobody --regid="$(id -g nobody 2> /dev/null)" --clear-groups --)
  if ! id nobody > /dev/null 2>&1 || ! command -v setpriv > /dev/null; then
    echo "no unprivileged user to install as (nobody with setpriv): installing as root"
  elif ! "${nobody[@]}" test -r "$build/cmake_install.cmake" -a -r "$source/README.md"; then
    echo "the build or source tree is not readable by nobody: installing as root"
  else
    user=nobody
    as_user=("${nobody[@]}")
    chown nobody "$work"
    # cmake --install writes its manifest into the build tree, which is root's here: that one
    # file is made writable for the plain user, as it would be in a build tree of the user's own.
    manifest="$build/install_manifest.txt"
    [ -e "$manifest" ] || : > "$manifest"
    chmod a+w "$manifest"
  fi
fi
run() { "${as_user[@]}" env -u LD_LIBRARY_PATH -u PYTHONPATH HOME="$work" "$@"; }
quiet() { run "$@" > "$work/last.log" 2>&1 || { cat "$work/last.log"; exit 1; }; }

quiet cmake --install "$build" --prefix "$work/prefix"

# 1. nothing outside the prefix, and the libraries first (the manifest lists the files in order)
outside="$(grep -v "^$work/prefix/" "$build/install_manifest.txt" || true)"
[ -z "$outside" ] || { echo "installed outside the prefix:"; echo "$outside"; exit 1; }
first_other="$(grep -n -v -m1 "^$work/prefix/lib/lib" "$build/install_manifest.txt" | cut -d: -f1)"
last_library="$(grep -n "^$work/prefix/lib/lib.*\.so" "$build/install_manifest.txt" | tail -n1 |
  cut -d: -f1)"
[ -n "$last_library" ] && [ "$last_library" -lt "$first_other" ] ||
  { echo "the libraries are not installed first:"; head -n 12 "$build/install_manifest.txt"; exit 1; }

# 2. the module under the prefix, then the tree moved
ls "$work/prefix/lib/python3/dist-packages"/zorozo*.so > /dev/null ||
  { echo "the zorozo module is not in <prefix>/lib/python3/dist-packages"; exit 1; }
run mkdir "$work/elsewhere"
run mv "$work/prefix" "$work/elsewhere/moved"
moved="$work/elsewhere/moved"
cd "$work"
run env PYTHONPATH="$moved/lib/python3/dist-packages" "$python" -B \
  "$source/tests/install/python/outside_project.py" "$moved"
run "$moved/bin/zorozo" --version > /dev/null
echo "python install test: installed as $user, moved, imported and run"
