#!/usr/bin/env bash
# What each static velto costs a router: its size stripped and gzipped, and, run as a daemon
# against the fakes (velto-fakes --demo, a loopback-only namespace as root) for SECONDS, its
# resident memory at the end and the TLS handshakes its address sources completed, with the
# sources keeping connections between ticks and closing each one (where only a resumed
# session saves the full handshake). Programs of another CPU run under qemu-user through
# binfmt_misc; their memory is the guest's own, the pages qemu maps into the guest's address
# range, without qemu's. Every build found runs at once. A benchmark, not a test: it asserts
# nothing, and CI does not run it.
#   bench/static_programs.sh [SECONDS] [BUILD_DIR]   (3600: an hour of ticks; build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
build=${2:-build}
fakes="$build/velto-fakes"
[ -x "$fakes" ] || { echo "no $fakes: build the tree first (scripts/test.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Resident KiB of the process running `binary`: under qemu-user, the guest's own mappings (a
# 32-bit guest's 4 GiB start at the guest base, below its executable's first page); natively,
# VmRSS. A 64-bit guest shares its range with qemu: not told apart, "?".
rss_of() {
  local binary=$1 pid first
  pid=$(pgrep -f -n -- "$binary -c" || true)
  [ -n "$pid" ] || { echo "?"; return; }
  if [ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$binary")" ]; then
    awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"
    return
  fi
  readelf -h "$binary" | grep -q 'Class:.*ELF32' || { echo "?"; return; }
  first=$(readelf -lW "$binary" | awk '$1 == "LOAD" { print $3; exit }')
  awk -v binary="$(readlink -f "$binary")" -v first="$first" '
    function hex(s,   i, n) { n = 0; s = tolower(s); sub(/^0x/, "", s)
      for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n }
    /^[0-9a-f]+-[0-9a-f]+ / { split($1, r, "-"); start = hex(r[1])
      if (base == "" && $6 == binary) base = start - hex(first)
      next }
    /^Rss:/ { rss[start] = $2 }
    END { for (s in rss) if (s + 0 >= base && s + 0 < base + 4294967296) sum += rss[s]; print sum }
  ' "/proc/$pid/smaps"
}

# One run: the demo for `seconds`, the memory read 5 s before it stops velto.
measure() {
  local binary=$1 mode=$2 log=$3
  local close=0
  [ "$mode" = closing ] && close=1
  VELTO_FAKES_CLOSE=$close "$fakes" --demo "$binary" "$seconds" > "$log.out" 2>&1 &
  local demo=$!
  sleep $((seconds > 10 ? seconds - 5 : seconds / 2))
  rss_of "$binary" > "$log.rss"
  wait "$demo" || true
  sed -n 's/.*sources completed \([0-9]*\) TLS handshakes in [0-9]* s, \([0-9]*\) of them resumed/\1 \2/p' \
    "$log.out" > "$log.tls"
}

builds=()
for dir in build-static build-static-mbedtls build-static-arm64 build-static-mipsel build-static-armhf; do
  [ -f "$dir/velto.stripped" ] && builds+=("$dir")
done
[ ${#builds[@]} -gt 0 ] || { echo "no static build: scripts/build-static.sh first" >&2; exit 1; }
for dir in "${builds[@]}"; do
  # The demo runs the file it is given: a stripped copy named velto, as shipped, one a run.
  for mode in kept closing; do
    mkdir -p "$work/$dir/$mode" && cp "$dir/velto.stripped" "$work/$dir/$mode/velto"
    measure "$work/$dir/$mode/velto" "$mode" "$work/$dir/$mode" &
  done
done
wait

echo "| build | stripped | gzip -9 | RSS at the end | handshakes (resumed), sources keep connections | handshakes (resumed), sources close each |"
echo "|---|---|---|---|---|---|"
for dir in "${builds[@]}"; do
  bytes=$(stat -c %s "$dir/velto.stripped")
  packed=$(gzip -9 < "$dir/velto.stripped" | wc -c)
  read -r kept_all kept_resumed < <(cat "$work/$dir/kept.tls" 2> /dev/null || echo "? ?")
  read -r closing_all closing_resumed < <(cat "$work/$dir/closing.tls" 2> /dev/null || echo "? ?")
  printf '| %s | %s | %s | %s KiB | %s (%s) | %s (%s) |\n' "$dir" "$bytes" "$packed" \
    "$(cat "$work/$dir/kept.rss")" "$kept_all" "$kept_resumed" "$closing_all" "$closing_resumed"
done
echo "($seconds s of ticks each, two address sources: IPv4 and IPv6)"
