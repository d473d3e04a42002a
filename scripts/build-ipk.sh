#!/usr/bin/env bash
# Makes velto_<version>_<arch>.ipk for OpenWrt 23.05 and 24.10's opkg from a static velto,
# the procd init script and the UCI file, with tar and gzip alone: an ipk is a gzip'd tar of
# debian-binary, control.tar.gz and data.tar.gz (opkg there refuses an ar-wrapped one).
#   scripts/build-ipk.sh --arch OPKG_ARCH --binary PATH [--out DIR]
# OPKG_ARCH is the name opkg matches: x86_64, aarch64_generic, aarch64_cortex-a53,
# arm_cortex-a7_neon-vfpv4, arm_cortex-a9_vfpv3-d16 or mipsel_24kc. PATH is the static
# program for that machine (build-static*/velto.stripped).
set -euo pipefail
cd "$(dirname "$0")/.."
arch="" binary="" out=.
usage() {
  echo "usage: scripts/build-ipk.sh --arch OPKG_ARCH --binary PATH [--out DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="${2:-}"; shift ;;
    --binary) binary="${2:-}"; shift ;;
    --out) out="${2:-}"; shift ;;
    *) usage ;;
  esac
  shift
done
if [ -z "$arch" ] || [ ! -f "$binary" ]; then usage; fi
# The machine each name means, as readelf says it: a package never holds another's program.
case "$arch" in
  x86_64) machine=X86-64 ;;
  aarch64_generic | aarch64_cortex-a53) machine=AArch64 ;;
  arm_cortex-a7_neon-vfpv4 | arm_cortex-a9_vfpv3-d16) machine=ARM ;;
  mipsel_24kc) machine=MIPS ;;
  *) echo "build-ipk.sh: opkg knows no architecture $arch" >&2; exit 2 ;;
esac
readelf -h "$binary" | grep -q "Machine:.*$machine" ||
  { echo "build-ipk.sh: $binary is not a program for $arch" >&2; exit 1; }
if readelf -l "$binary" | grep -q INTERP; then
  echo "build-ipk.sh: $binary is dynamic: OpenWrt's C library is musl, a static one is needed" >&2
  exit 1
fi
version=$(sed -n 's/^project(velto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/data" control="$work/control"
mkdir -p "$data/usr/sbin" "$data/etc/init.d" "$data/etc/config" "$data/etc/velto" "$control"
install -m 0755 "$binary" "$data/usr/sbin/velto"
ln -s velto "$data/usr/sbin/velto-check"
install -m 0755 dist/openwrt/velto.init "$data/etc/init.d/velto"
install -m 0644 dist/openwrt/velto.config "$data/etc/config/velto"
install -m 0600 dist/velto.ini "$data/etc/velto/velto.ini"
size=$(du -sk "$data" | cut -f1)
cat > "$control/control" <<CONTROL
Package: velto
Version: $version
Depends: libc, ca-bundle
License: ISC
Section: net
Architecture: $arch
Installed-Size: $((size * 1024))
Maintainer: velto developers <velto@velto.example>
Description: keeps DNSPod records on this router's public addresses
 A small dynamic-DNS updater for zones hosted at DNSPod: when the public address
 changes it sets the configured names' records through DNSPod's HTTPS API.
 Edit /etc/velto/velto.ini, then /etc/init.d/velto enable and start.
CONTROL
printf '%s\n' /etc/config/velto /etc/velto/velto.ini > "$control/conffiles"
# Its own user, made with OpenWrt's helpers, and the file made its; nothing is started.
cat > "$control/postinst" <<'POSTINST'
#!/bin/sh
[ -n "$IPKG_INSTROOT" ] && exit 0
. /lib/functions.sh
group_exists velto || group_add velto 490
user_exists velto || user_add velto 490 490 velto /var/empty /bin/false
chown velto:velto /etc/velto/velto.ini
chmod 0600 /etc/velto/velto.ini
exit 0
POSTINST
cat > "$control/prerm" <<'PRERM'
#!/bin/sh
[ -n "$IPKG_INSTROOT" ] && exit 0
/etc/init.d/velto stop 2> /dev/null
/etc/init.d/velto disable 2> /dev/null
exit 0
PRERM
chmod 0755 "$control/postinst" "$control/prerm"
chmod 0644 "$control/control" "$control/conffiles"
echo "2.0" > "$work/debian-binary"
# Files root's, in a stable order, with no stamp of this machine in the archives.
pack() { # DIR ARCHIVE
  (cd "$1" && tar --numeric-owner --owner=0 --group=0 --sort=name --mtime='2026-01-01' \
    -cf - .) | gzip -9n > "$2"
}
pack "$control" "$work/control.tar.gz"
pack "$data" "$work/data.tar.gz"
mkdir -p "$out"
ipk="$out/velto_${version}_${arch}.ipk"
(cd "$work" && tar --numeric-owner --owner=0 --group=0 --mtime='2026-01-01' \
  -cf - ./debian-binary ./control.tar.gz ./data.tar.gz) | gzip -9n > "$ipk"
echo "$ipk"
