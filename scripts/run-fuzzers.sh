#!/usr/bin/env bash
# Runs every libFuzzer target built in the given build folder for a bounded time.
# Each target's seed corpus is tests/fuzz/<target>_corpus when it exists; a target may
# ask for a longer run through a file tests/fuzz/<target>.seconds, and gets the dictionary
# tests/fuzz/<target>.dict when there is one. FUZZ_ALL_SECONDS runs every target exactly that
# long (make fuzz-long). Each target's run ends with a line of its executed inputs and their rate.
set -euo pipefail
builddir="${1:-build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
# A fixed seed keeps CI runs repeatable; FUZZ_SEED=0 lets libFuzzer pick one.
seed="${FUZZ_SEED:-1}"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
found=0
for fuzzer in "$builddir"/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  found=1
  name="$(basename "$fuzzer")"
  t="$seconds"
  [ -f "$root/tests/fuzz/$name.seconds" ] && t="$(cat "$root/tests/fuzz/$name.seconds")"
  [ -n "${FUZZ_ALL_SECONDS:-}" ] && t="$FUZZ_ALL_SECONDS"
  dict=()
  [ -f "$root/tests/fuzz/$name.dict" ] && dict=(-dict="$root/tests/fuzz/$name.dict")
  work="$(mktemp -d)"
  corpus=()
  [ -d "$root/tests/fuzz/${name}_corpus" ] && corpus=("$root/tests/fuzz/${name}_corpus")
  echo "== $name for ${t}s"
  abs="$(cd "$(dirname "$fuzzer")" && pwd)/$name"
  artifacts="$(cd "$builddir" && pwd)/fuzz-artifacts/$name"
  mkdir -p "$artifacts"
  if ! (cd "$work" && "$abs" -max_total_time="$t" -print_final_stats=1 -seed="$seed" -artifact_prefix="$artifacts/" \
        "${dict[@]}" "$work" "${corpus[@]}" > "$work/log" 2>&1); then
    tail -n 40 "$work/log"
    echo "FAILED: $name; the input that failed is in $artifacts"
    rm -rf "$work"
    exit 1
  fi
  tail -n 12 "$work/log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)"
  echo "== $name: ${runs:-?} inputs in ${t}s ($(( ${runs:-0} / (t > 0 ? t : 1) )) a second)"
  rm -rf "$work"
done
[ "$found" -eq 1 ] || echo "no fuzz targets built"
