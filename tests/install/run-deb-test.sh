#!/usr/bin/env bash
# Builds the Debian packages with cpack -G DEB and checks what each holds and depends on; run as
# root (as CI is), installs them with dpkg -i, uses them from outside the build (the program,
# the Python module from the system's interpreter, a C++ program through pkg-config) and removes
# them with dpkg -r. Not root: the packages are built and checked, not installed (it says so).
# usage: run-deb-test.sh BUILD_DIR SOURCE_DIR PYTHON
set -euo pipefail
build="$1"
source="$2"
python="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
quiet() { "$@" > "$work/last.log" 2>&1 || { cat "$work/last.log"; exit 1; }; }

quiet cpack -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake"
cd "$work/packages"
# package, a file it must hold, and the Debian packages it must depend on (names, or their start
# where the name carries a SONAME version)
expect() {
  local name="$1" file="$2" deb depends
  deb="$(ls "$name"_*.deb)" || { echo "no package $name"; exit 1; }
  grep -q " ./usr/$file" <<< "$(dpkg-deb -c "$deb")" || { echo "$name does not hold /usr/$file"; exit 1; }
  depends="$(dpkg-deb -f "$deb" Depends)"
  shift 2
  for dependency in "$@"; do
    grep -q "\b$dependency" <<< "$depends" ||
      { echo "$name does not depend on $dependency: $depends"; exit 1; }
  done
}
expect libzorozooptimization1 lib/libZOROZOOptimization.so.1 libcholmod libopenblas libstdc++6
expect libzorozooptimization-dev include/ZOROZOOptimization/ZorOzoOptimize.h libzorozooptimization1
expect zorozo bin/zorozo libzorozooptimization1 libpng16-16
expect python3-zorozo "lib/python3/dist-packages/zorozo\." libzorozooptimization1 python3-numpy
echo "packages built: $(ls ./*.deb | xargs -n1 basename | tr '\n' ' ')"

if [ "$(id -u)" != 0 ]; then
  echo "not root: the packages are not installed"
  echo "deb test: built"
  exit 0
fi
packages=(libzorozooptimization1 libzorozooptimization-dev zorozo python3-zorozo)
# One run of this test at a time on the machine: two would fight over the same packages.
exec 9> /tmp/zorozo-deb-test.lock
flock 9
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed"; then
    echo "$p is installed on this machine already: not touched"
    exit 1
  fi
done
removed=0
remove() { [ "$removed" = 1 ] || dpkg -r "${packages[@]}" > /dev/null 2>&1 || true; }
trap 'remove; rm -rf "$work"' EXIT
quiet dpkg -i ./*.deb
cd "$work"
/usr/bin/zorozo --version > /dev/null
env -u PYTHONPATH -u LD_LIBRARY_PATH "$python" -B "$source/tests/install/python/outside_project.py" /usr
# shellcheck disable=SC2046
quiet c++ -std=c++20 $(pkg-config --cflags zorozooptimization) \
  "$source/tests/install/consumer/consumer.cpp" -o "$work/consumer" $(pkg-config --libs zorozooptimization)
env -u LD_LIBRARY_PATH "$work/consumer" deb
quiet dpkg -r "${packages[@]}"
removed=1
for f in /usr/bin/zorozo /usr/lib/libZOROZOOptimization.so.1 /usr/include/ZOROZOOptimization; do
  [ ! -e "$f" ] || { echo "$f is still there after dpkg -r"; exit 1; }
done
echo "deb test: built, installed, used and removed"
