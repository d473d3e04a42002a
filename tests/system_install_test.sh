#!/usr/bin/env bash
# The README's install from the tree to a system prefix, into a scratch root: one file serves
# velto, velto-check and the unit.
#   tests/system_install_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# As the README gives it, into a scratch root (the package above owns the real /etc/velto).
root=$(mktemp -d)
cmake -S . -B build-system -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local \
  -DVELTO_DEFAULT_CONFIG=/etc/velto/velto.ini -DVELTO_SYSTEMD_UNIT_DIR=/etc/systemd/system \
  -DVELTO_TESTS=OFF -DVELTO_BENCH=OFF -DVELTO_INSTALL_QUIRE=OFF > /dev/null
cmake --build build-system --target velto velto-check > /dev/null
DESTDIR="$root" cmake --install build-system > /dev/null
[ "$(stat -c %a "$root/etc/velto/velto.ini")" = 600 ] || { echo "the example is not 0600"; exit 1; }
grep -q '^LoadCredential=velto.ini:/etc/velto/velto.ini$' "$root/etc/systemd/system/velto.service" &&
  grep -q '^ExecStart=/usr/local/sbin/velto ' "$root/etc/systemd/system/velto.service" ||
  { cat "$root/etc/systemd/system/velto.service"; exit 1; }
( "$root/usr/local/sbin/velto" -h 2>&1 || true ) | grep -q '(default "/etc/velto/velto.ini")' ||
  { "$root/usr/local/sbin/velto" -h || true; exit 1; }
"$root/usr/local/sbin/velto-check" -h | grep -q '/etc/velto/velto.ini' ||
  { "$root/usr/local/sbin/velto-check" -h; exit 1; }
rm -rf "$root" build-system
echo "installed from the tree: one file for velto, velto-check and the unit"
