#!/usr/bin/env bash
# Builds every libFuzzer target (clang++, with ASan and UBSan) and runs each for SECONDS (45 by
# default) on its corpus, two at a time; a crash, leak or sanitizer finding fails the run.
#   tests/fuzz_test.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
cmake --preset fuzz > /dev/null
cmake --build build-fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fuzz() {
  mkdir -p "$scratch/$1"
  if ! "build-fuzz/fuzz/fuzz_$1" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/$1-" \
       "$scratch/$1" "fuzz/corpus/$1" > "$scratch/$1.log" 2>&1; then
    echo "fuzz_$1 found a fault:"; tail -40 "$scratch/$1.log"; return 1
  fi
  echo "fuzz_$1: $(grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$scratch/$1.log" | tr -s ' ' | tr '\n' ' ')"
}
# The targets are those fuzz/CMakeLists.txt names, as built: two at a time, one a core.
targets=()
for f in build-fuzz/fuzz/fuzz_*; do targets+=("${f##*/fuzz_}"); done
status=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for t in "${targets[@]:i:2}"; do fuzz "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
done
[ "$status" -eq 0 ] || exit 1
