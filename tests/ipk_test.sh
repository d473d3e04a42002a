#!/usr/bin/env bash
# The OpenWrt package: made from the static velto, read as opkg reads it, then installed into
# a busybox root (extracted, its postinst run under busybox ash with OpenWrt's user helpers
# stood in), its init script started there with procd and UCI stood in, and the command it
# gives procd run in that root, as its user, against the fakes (a router's CPU under qemu-user,
# through binfmt_misc). Needs root (chroot).
#   tests/ipk_test.sh [STATIC_VELTO] [BUILD_DIR] [OPKG_ARCH]
#   (build-static/velto.stripped, build, x86_64)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build-static/velto.stripped}
build=${2:-build}
arch=${3:-x86_64}
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing into a root needs chroot, which needs root"; exit 77; }
command -v busybox > /dev/null || { echo "skipped: busybox is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "ipk: $*"; exit 1; }
ipk=$(scripts/build-ipk.sh --arch "$arch" --binary "$binary" --out "$work")
[ "$(basename "$ipk")" = "velto_$(sed -n 's/^project(velto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_$arch.ipk" ] ||
  fail "named $(basename "$ipk")"

# As opkg reads it: a gzip'd tar (no ar), its three members in order.
[ "$(head -c 2 "$ipk" | od -An -tx1 | tr -d ' \n')" = 1f8b ] || fail "not gzip'd"
[ "$(tar -tzf "$ipk")" = "$(printf './debian-binary\n./control.tar.gz\n./data.tar.gz')" ] ||
  fail "members: $(tar -tzf "$ipk" | tr '\n' ' ')"
mkdir "$work/ipk" "$work/control"
tar -xzf "$ipk" -C "$work/ipk"
[ "$(cat "$work/ipk/debian-binary")" = 2.0 ] || fail "debian-binary"
tar -xzf "$work/ipk/control.tar.gz" -C "$work/control"
for field in 'Package: velto' "Architecture: $arch" 'Depends: libc, ca-bundle'; do
  grep -qx "$field" "$work/control/control" || fail "control lacks $field"
done
[ "$(cat "$work/control/conffiles")" = "$(printf '/etc/config/velto\n/etc/velto/velto.ini')" ] ||
  fail "conffiles: $(cat "$work/control/conffiles")"
if grep -Eq 'default_postinst|init\.d/velto (start|enable|restart)' "$work/control/postinst"; then
  fail "postinst starts velto"
fi
# Every file root's, each with its mode.
listing=$(tar --numeric-owner -tvzf "$work/ipk/data.tar.gz")
echo "$listing" | awk '$2 != "0/0" { bad = 1; print } END { exit bad }' || fail "a file not root's"
for want in '-rwxr-xr-x ./usr/sbin/velto' 'lrwxrwxrwx ./usr/sbin/velto-check -> velto' \
            '-rwxr-xr-x ./etc/init.d/velto' '-rw-r--r-- ./etc/config/velto' \
            '-rw------- ./etc/velto/velto.ini'; do
  mode=${want%% *} path=${want#* }
  echo "$listing" | awk -v m="$mode" -v p="$path" '$1 == m && substr($0, index($0, "./")) == p { found = 1 } END { exit !found }' ||
    fail "no $want in: $listing"
done

# Installed into a busybox root, as opkg would: data extracted, the control files kept, the
# postinst run. OpenWrt's /lib/functions.sh helpers stand in for the real ones.
root="$work/root"
mkdir -p "$root/bin" "$root/lib" "$root/etc" "$root/tmp" "$root/var/run" "$root/usr/lib/opkg/info" \
  "$root/dev"
mknod -m 0666 "$root/dev/null" c 1 3
tar -xzf "$work/ipk/data.tar.gz" -C "$root"
for f in postinst prerm control conffiles; do cp "$work/control/$f" "$root/usr/lib/opkg/info/velto.$f"; done
cp "$(command -v busybox)" "$root/bin/busybox"
for lib in $(ldd "$(command -v busybox)" | grep -o '/[^ ]*'); do
  mkdir -p "$root$(dirname "$lib")" && cp "$lib" "$root$lib"
done
for tool in sh ash grep cat id chown chmod mkdir; do ln -s busybox "$root/bin/$tool"; done
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\n' > "$root/etc/group"
cat > "$root/lib/functions.sh" <<'HELPERS'
group_exists() { grep -qs "^$1:" /etc/group; }
group_add() { echo "$1:x:$2:" >> /etc/group; }
user_exists() { grep -qs "^$1:" /etc/passwd; }
user_add() { echo "$1:x:$2:$3:$4:$5:$6" >> /etc/passwd; }
HELPERS
for _ in 1 2; do  # a reinstall makes no second user
  chroot "$root" /bin/busybox ash /usr/lib/opkg/info/velto.postinst || fail "postinst failed"
done
if [ "$(grep -c '^velto:' "$root/etc/passwd")" != 1 ] || ! grep -q '^velto:x:490:490:' "$root/etc/passwd"; then
  fail "postinst made no velto user, or two: $(cat "$root/etc/passwd")"
fi
grep -qx 'velto:x:490:' "$root/etc/group" || fail "postinst made no velto group"
[ "$(stat -c '%u %a' "$root/etc/velto/velto.ini")" = "490 600" ] ||
  fail "velto.ini is $(stat -c '%u %a' "$root/etc/velto/velto.ini")"

# The init script, with procd and UCI stood in: what it asks procd to start, and as whom.
cat > "$root/tmp/procd.sh" <<'PROCD'
config_load() { :; }
config_get() { eval "$1=\$4"; }
procd_open_instance() { :; }
procd_set_param() {
  case "$1" in
    command) shift; echo "$*" > /tmp/command ;;
    user) echo "$2" > /tmp/user ;;
  esac
}
procd_close_instance() { :; }
procd_add_reload_trigger() { :; }
logger() { echo "logger: $*" >&2; }
. /etc/init.d/velto
start_service
PROCD
chroot "$root" /bin/busybox ash /tmp/procd.sh || fail "start_service failed"
command=$(cat "$root/tmp/command")
[ "$command" = "/usr/sbin/velto-check -n -r -c /etc/velto/velto.ini" ] || fail "procd is asked for $command"
[ "$(cat "$root/tmp/user")" = velto ] || fail "procd runs it as $(cat "$root/tmp/user")"

# That command, in the root, as velto's user, against the fakes: velto-fakes runs this
# wrapper as its velto, with the demo's file where the package keeps it and the demo's CA
# where OpenWrt's ca-bundle puts the roots, which velto finds by itself there.
mkdir -p "$root/etc/ssl/certs"
cat > "$work/as-procd" <<WRAPPER
#!/bin/sh
cp "\$2" "$root/etc/velto/velto.ini" && chown 490:490 "$root/etc/velto/velto.ini" && chmod 0600 "$root/etc/velto/velto.ini"
cp "\$SSL_CERT_FILE" "$root/etc/ssl/certs/ca-certificates.crt"
exec env -u SSL_CERT_FILE $(command -v chroot) --userspec=490:490 "$root" $command
WRAPPER
chmod 0755 "$work/as-procd"
said=$("$build/velto-fakes" --demo "$work/as-procd" 10 || true)
echo "$said" | grep -q '域名记录：home.example.com，刷新成功' || fail "velto in the root did not update: $said"
echo "$said" | grep -q "A record now holds 203.0.113.7" || fail "the fake's record: $said"
echo "ipk: $(basename "$ipk") ($(stat -c %s "$ipk") bytes): opkg's layout, root's files, its user made, started by procd as velto, updating against the fakes"
