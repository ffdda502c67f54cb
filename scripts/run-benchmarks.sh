#!/usr/bin/env bash
# Runs every benchmark program of the given build folder, one BLAS thread.
set -euo pipefail
builddir="${1:-build}"
export OPENBLAS_NUM_THREADS="${OPENBLAS_NUM_THREADS:-1}"
echo "BLAS: OpenBLAS, OPENBLAS_NUM_THREADS=$OPENBLAS_NUM_THREADS"
shopt -s nullglob
for b in "$builddir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
# The Python module's overhead over the same call from C++, when the module is built.
if [ -x "$builddir/bench/peer_python_step" ]; then
  echo "== bench_python_step.py"
  PYTHONPATH="$builddir/python" "${PYTHON:-/usr/bin/python3}" "$(dirname "$0")/../bench/bench_python_step.py" "$builddir"
fi
