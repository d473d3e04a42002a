#!/usr/bin/env bash
# The simulation's CI seeds in parallel processes, each seed replaying alone: seeds 1-70 of 30
# days each (nearly six simulated years, long enough for the notifier's retries and the
# hourly re-listing, and enough seeds that every pair of fault and event kinds is on together
# in one), then the seeds that longer runs found failing, kept as regressions. A failing seed
# prints its plan, its report and the command that replays it.
# Built with its probe marks (the sim preset), every mark the world can reach must be reached.
#   tests/sim_test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
seeds() {
  for s in $(seq 1 70); do echo "$s 30"; done
  for s in 69 71 76 83 144 174; do echo "$s 7"; done  # regressions, each found failing once
}
started=$SECONDS
# Every pair of kinds met in some seed, or the seeds are too few.
# shellcheck disable=SC2046 # one seed a word
"$build/velto_sim" --pairs $(seeds | cut -d' ' -f1)
# shellcheck disable=SC2016 # the script's own words, expanded by the shell xargs starts
seeds | xargs -P "$(nproc)" -n 2 sh -c \
  '"$0/velto_sim" --seed "$2" --days "$3" --quiet > "$1/$2-$3.log" 2>&1 || true' "$build" "$out"
passed=0 failed=0
for log in "$out"/*.log; do
  if grep -q '^sim: 1 passed, 0 failed$' "$log"; then passed=$((passed + 1)); else
    failed=$((failed + 1)); cat "$log"; fi
done
awk '/^simulated/ { days += $2; cpu += $5 } END {
  printf "simulated %.0f days (%.1f years) in %.0f s of CPU: %.1f days a CPU-second\n",
         days, days / 365, cpu, (cpu > 0 ? days / cpu : 0) }' "$out"/*.log
echo "in $((SECONDS - started)) s on $(nproc) cores"
# Every probe mark the world can reach, reached by some seed (a build without them says so).
unreached=""
if "$build/velto_sim" --probes | grep -q '^probes compiled out'; then
  echo "probes: compiled out of $build; the sim preset keeps them (cmake --preset sim)"
else
  total=$(find "$out" -name '*.log' | wc -l)
  for p in $("$build/velto_sim" --probes | awk '$1 == "sim" { sub(":$", "", $2); print $2 }'); do
    n=$(grep -lE "^reached:.* $p( |\$)" "$out"/*.log | wc -l || true)
    printf 'probe %-24s reached in %2d of %d seeds\n' "$p" "$n" "$total"
    [ "$n" -gt 0 ] || unreached="$unreached $p"
  done
fi
echo "sim: $passed passed, $failed failed"
[ -z "$unreached" ] || { echo "probes no seed reached:$unreached"; exit 1; }
[ "$failed" -eq 0 ]
