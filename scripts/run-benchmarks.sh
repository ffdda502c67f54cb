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
