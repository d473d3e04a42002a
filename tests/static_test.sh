#!/usr/bin/env bash
# The static program for an architecture: built from Debian's packages (and curl and simdjson
# from Debian's source packages), its tests of the shipped programs run on it (other CPUs:
# under qemu-user), no interpreter and no shared library, and a name resolved with no NSS module.
#   tests/static_test.sh [amd64|arm64|mipsel|armhf]
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-amd64}
jobs=$(nproc)
out=build-static
[ "$arch" = amd64 ] || out=build-static-$arch
# A name resolves in a root with no NSS module: /etc/hosts sends dnsapi.cn to loopback, where
# nothing listens, so the call fails to connect, not to resolve (no network either: unshare -n).
resolves_without_nss() {
  local root
  root=$(mktemp -d)
  mkdir -p "$root/etc" "$root/bin"
  cp "$1/velto" "$root/bin/velto-check"
  echo "127.0.0.1 dnsapi.cn" > "$root/etc/hosts"
  printf '[common]\nid = 1\ntoken = abcdef0123456789\n[domain<1>]\ndomain = example.org\nprefix = home\n' \
    > "$root/etc/velto.ini"
  chmod 600 "$root/etc/velto.ini"
  said=$(unshare -n chroot "$root" /bin/velto-check -c /etc/velto.ini 2>&1 || true)
  echo "$said" | grep -q 'Failed to connect to dnsapi.cn' || { echo "$said"; exit 1; }
  rm -rf "$root"
}
case "$arch" in
  amd64) machine=X86-64; qemu="" ;;
  arm64) machine=AArch64; qemu=aarch64 ;;
  mipsel) machine=MIPS; qemu=mipsel ;;
  armhf) machine=ARM; qemu=arm ;;
  *) echo "static_test.sh: no such architecture: $arch" >&2; exit 2 ;;
esac
scripts/build-static.sh --arch "$arch" --tests
[ -z "$qemu" ] || scripts/register-qemu.sh "$qemu"
ctest --test-dir "$out" --output-on-failure -j "$jobs" -L slow
if readelf -l "$out/velto" | grep -q INTERP || readelf -d "$out/velto" | grep -q NEEDED ||
   [ "$(readlink "$out/velto-check")" != velto ]; then
  echo "the static velto is dynamic, or velto-check is not a link to it"; exit 1
fi
readelf -h "$out/velto" | grep -q "Machine:.*$machine" || { echo "the velto built is not $arch"; exit 1; }
if [ -z "$qemu" ] || [ -e "/proc/sys/fs/binfmt_misc/qemu-$qemu" ]; then
  resolves_without_nss "$out"  # qemu is opened at registration: no copy needed
  echo "static $arch velto: tested, not dynamic, resolving without NSS modules"
else
  echo "static $arch velto: tested under qemu-user, not dynamic (no binfmt_misc: not run in a chroot)"
fi
